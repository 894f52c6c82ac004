#include "host/key_sequences.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace pelmo::test {
namespace {

using namespace std::string_literals;

struct Decoded {
    std::string keys;
    int beeps = 0;
};

/// Feeds each burst whole, then lets the wait run out, as the terminal sees bytes that arrive
/// together and a pause after them.
Decoded decode(const std::vector<std::string>& bursts, bool paste_brackets = true) {
    KeySequenceDecoder decoder;
    decoder.paste_brackets = paste_brackets;
    Decoded decoded;
    for (const std::string& burst : bursts) {
        for (char byte : burst) {
            if (decoder.feed(static_cast<unsigned char>(byte))) ++decoded.beeps;
        }
        decoder.wait_ended();
        while (decoder.has_key_byte())
            decoded.keys.push_back(static_cast<char>(decoder.take_key_byte()));
    }
    return decoded;
}

std::string printable(const std::string& bytes) {
    std::string shown;
    for (unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7F) {
            shown.push_back(static_cast<char>(byte));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}

struct Case {
    std::string typed;
    std::string keys;
    int beeps = 0;
};

void expect_decoded(const Case& c, bool paste_brackets = true) {
    const Decoded decoded = decode({c.typed}, paste_brackets);
    EXPECT_EQ(printable(decoded.keys), printable(c.keys)) << printable(c.typed);
    EXPECT_EQ(decoded.beeps, c.beeps) << printable(c.typed);
}

// The scan codes as letters, as the key names show them: FNH is Up (72).
TEST(KeySequenceDecoder, HostKeysBecomeScanCodes) {
    const Case cases[] = {
        {"\033[A",       "\0H"s   },
        {"\033OA",       "\0H"s   },
        {"\033[B",       "\0P"s   },
        {"\033OB",       "\0P"s   },
        {"\033[C",       "\0M"s   },
        {"\033OC",       "\0M"s   },
        {"\033[D",       "\0K"s   },
        {"\033OD",       "\0K"s   },
        {"\033[H",       "\0G"s   },
        {"\033OH",       "\0G"s   },
        {"\033[1~",      "\0G"s   },
        {"\033[7~",      "\0G"s   },
        {"\033[F",       "\0O"s   },
        {"\033OF",       "\0O"s   },
        {"\033[4~",      "\0O"s   },
        {"\033[8~",      "\0O"s   },
        {"\033[5~",      "\0I"s   },
        {"\033[6~",      "\0Q"s   },
        {"\033[2~",      "\0R"s   },
        {"\033[3~",      "\0S"s   },
        {"\033[1;5D",    "\0s"s   },
        {"\033[1;5C",    "\0t"s   },
        {"\033[5;5~",    "\0\x84"s},
        {"\033[6;5~",    "\0v"s   },
        {"a\033[Ab",     "a\0Hb"s },
        {"\033[A\033[B", "\0H\0P"s},
    };
    for (const Case& c : cases) expect_decoded(c);
}

TEST(KeySequenceDecoder, UnknownCompleteSequenceIsDroppedWithBeep) {
    const Case cases[] = {
        {"\033[11~",   "",   1}, // F1 of xterm
        {"\033OP",     "",   1}, // F1 in SS3 form
        {"\033[[A",    "",   1}, // F1 of the Linux console
        {"\033[1;2A",  "",   1}, // Shift-Up
        {"\033[Z",     "",   1}, // Shift-Tab
        {"\033[2 q",   "",   1}, // with an intermediate byte
        {"\033[?1;2c", "",   1},
        {"x\033[15~y", "xy", 1},
        {"\033[201~",  "",   0}, // a paste bracket alone: no key, no beep
    };
    for (const Case& c : cases) expect_decoded(c);
}

// Between the brackets every byte is text: escapes, controls and DEL pass unchanged, NUL doubled.
TEST(KeySequenceDecoder, PastedBytesPassUnchangedBetweenTheMarks) {
    const Case cases[] = {
        {"\033[200~ab\033[201~c",
         "\0\xC8"
         "ab\0\xC9"
         "c"s                                                                            },
        {"\033[200~\r\n\t\x7F\x03\0\xFF\033[201~"s, "\0\xC8\r\n\t\x7F\x03\0\0\xFF\0\xC9"s},
        {"\033[200~\033[A\033[20x\033\033[201~",    "\0\xC8\033[A\033[20x\033\0\xC9"s    },
        {"\033[200~\033[201\033[201~",              "\0\xC8\033[201\0\xC9"s              },
        {"\033[200~\033[200~\033[201~",             "\0\xC8\033[200~\0\xC9"s             },
    };
    for (const Case& c : cases) expect_decoded(c);
    // A pause inside the paste ends nothing.
    EXPECT_EQ(printable(decode({"\033[200~a\033[2", "01~b"}).keys), printable("\0\xC8"
                                                                              "a\0\xC9"
                                                                              "b"s));
    EXPECT_EQ(printable(decode({"\033[200~a\033", "x\033[201~"}).keys), printable("\0\xC8"
                                                                                  "a\033x\0\xC9"s));
}

// An opening bracket whose paste never closes (typed by hand, or a terminal that lost the end)
// must not swallow every key after it: when no byte has come for a while the paste ends, what
// came is text, a begun closing bracket included, and the keys after it are keys again.
TEST(KeySequenceDecoder, PasteEndsWhenItsBytesStopComing) {
    const Case cases[] = {
        {"\033[200~ab",
         "\0\xC8"
         "ab\0\xC9\0H"s                         },
        {"\033[200~a\033[20",
         "\0\xC8"
         "a\033[20\0\xC9\0H"s                   },
        {"\033[200~",         "\0\xC8\0\xC9\0H"s},
    };
    for (const Case& c : cases) {
        KeySequenceDecoder decoder;
        decoder.paste_brackets = true;
        for (char byte : c.typed) decoder.feed(static_cast<unsigned char>(byte));
        EXPECT_TRUE(decoder.in_paste());
        decoder.paste_wait_ended();
        EXPECT_FALSE(decoder.in_paste());
        for (char byte : "\033[A"s) decoder.feed(static_cast<unsigned char>(byte));
        std::string keys;
        while (decoder.has_key_byte()) keys.push_back(static_cast<char>(decoder.take_key_byte()));
        EXPECT_EQ(printable(keys), printable(c.keys)) << printable(c.typed);
    }
}

// Where pasted text is not wanted as such, the brackets go and the text is typed.
TEST(KeySequenceDecoder, PasteWithoutBracketsArrivesAsTyped) {
    const Case cases[] = {
        {"\033[200~ab\033[201~c",           "abc"           },
        {"\033[200~\033[A\x7F\0\033[201~"s, "\0H\x08\0\x03"s},
    };
    for (const Case& c : cases) expect_decoded(c, false);
}

TEST(KeySequenceDecoder, SequenceCutShortByTheWaitArrivesAsTyped) {
    const Case cases[] = {
        {"\033",      "\033"    },
        {"\033[",     "\033["   },
        {"\033O",     "\033O"   },
        {"\033[1;5",  "\033[1;5"},
        {"\033[2 ",   "\033[2 " },
        {"\033[[",    "\033[["  },
        {"ab\033[1~", "ab\0G"s  },
    };
    for (const Case& c : cases) expect_decoded(c);
}

// The sequence begun arrives as typed, then the byte that broke it is decoded afresh.
TEST(KeySequenceDecoder, ByteThatCannotContinueEndsSequenceAsTyped) {
    // Longer than the sequence of any key.
    const std::string overlong = "\033[" + std::string(KeySequenceDecoder::MAX_SEQUENCE, '1') + "~";
    const Case cases[] = {
        {"\033f",         "\033f"        },
        {"\033x\033",     "\033x\033"    },
        {"\033\x7F",      "\033\x08"     },
        {"\033\0"s,       "\033\0\x03"s  },
        {"\033\033[A",    "\033\0H"s     },
        {"\033[\r",       "\033[\r"      },
        {"\033[1\033[B",  "\033[1\0P"s   },
        {"\033[1 2",      "\033[1 2"     },
        {"\033O1",        "\033O1"       },
        {"\033[\xC3\xA9", "\033[\xC3\xA9"},
        {"\033[[\x7F",    "\033[[\x08"   },
        {overlong,        overlong       },
    };
    for (const Case& c : cases) expect_decoded(c);
}

TEST(KeySequenceDecoder, PlainBytesPassExceptBackspaceAndNul) {
    const Case cases[] = {
        {"abc\x03\r\x80\xFF", "abc\x03\r\x80\xFF"},
        {"\x7F",              "\x08"             },
        {"\0"s,               "\0\x03"s          },
        {"a\0b\0"s,           "a\0\3b\0\3"s      },
    };
    for (const Case& c : cases) expect_decoded(c);
}

TEST(KeySequenceDecoder, EscapeTypedSlowlyIsTheMetaPrefix) {
    EXPECT_EQ(printable(decode({"\033", "f"}).keys), printable("\033f"));
    EXPECT_EQ(printable(decode({"\033", "\x7F"}).keys), printable("\033\x08"));
    // A person typing ESC [ A by hand gets the three keys, not an arrow.
    EXPECT_EQ(printable(decode({"\033", "[", "A"}).keys), printable("\033[A"));
    EXPECT_EQ(printable(decode({"\033[", "A"}).keys), printable("\033[A"));
}

TEST(KeySequenceDecoder, SequenceSplitAcrossReadsIsOneKey) {
    KeySequenceDecoder decoder;
    for (char byte : "\033[1;5"s) {
        EXPECT_FALSE(decoder.feed(static_cast<unsigned char>(byte)));
        EXPECT_FALSE(decoder.has_key_byte());
        EXPECT_TRUE(decoder.in_sequence());
    }
    EXPECT_FALSE(decoder.feed('C'));
    EXPECT_FALSE(decoder.in_sequence());
    ASSERT_TRUE(decoder.has_key_byte());
    EXPECT_EQ(decoder.take_key_byte(), 0);
    ASSERT_TRUE(decoder.has_key_byte());
    EXPECT_EQ(decoder.take_key_byte(), 116);
    EXPECT_FALSE(decoder.has_key_byte());
}

TEST(KeySequenceDecoder, KeysWaitingAreKeptInOrderWhileASequenceBegins) {
    KeySequenceDecoder decoder;
    for (char byte : "ab\033"s) decoder.feed(static_cast<unsigned char>(byte));
    EXPECT_TRUE(decoder.in_sequence());
    EXPECT_EQ(decoder.take_key_byte(), 'a');
    decoder.feed('[');
    EXPECT_EQ(decoder.take_key_byte(), 'b');
    EXPECT_FALSE(decoder.has_key_byte());
    EXPECT_TRUE(decoder.feed('Q'));  // ESC [ Q: complete, no key
    EXPECT_FALSE(decoder.has_key_byte());
    EXPECT_FALSE(decoder.in_sequence());
}

// Long work looks among the keys typed meanwhile for a ^G of its own, leaving the others.
TEST(KeySequenceDecoder, ControlGIsTakenFromAmongTheKeysButNotFromAPaste) {
    const struct {
        std::string typed;
        bool taken;
        std::string left;
    } cases[] = {
        {"a\x07"
         "b",                true,  "ab"               },
        {"\033[A\x07",                true,  "\0H"s             },
        {"\033[200~\x07\033[201~",    false, "\0\xC8\x07\0\xC9"s},
        {"\033[200~\0\033[201~\x07"s, true,  "\0\xC8\0\0\0\xC9"s},
        {"abc",                       false, "abc"              },
    };
    for (const auto& c : cases) {
        KeySequenceDecoder decoder;
        decoder.paste_brackets = true;
        for (char byte : c.typed) decoder.feed(static_cast<unsigned char>(byte));
        decoder.wait_ended();
        EXPECT_EQ(decoder.take_typed_byte(7), c.taken) << printable(c.typed);
        std::string left;
        while (decoder.has_key_byte()) left.push_back(static_cast<char>(decoder.take_key_byte()));
        EXPECT_EQ(printable(left), printable(c.left)) << printable(c.typed);
    }
}

TEST(SequenceWaitSetting, TakesWholeMillisecondsInRangeAndNothingElse) {
    const struct {
        const char* setting;
        std::optional<int> wait;
    } cases[] = {
        {"100",         100                 },
        {"1",           1                   },
        {"1000",        SEQUENCE_WAIT_MAX_MS},
        {"007",         7                   },
        {"0",           std::nullopt        },
        {"1001",        std::nullopt        },
        {"99999999999", std::nullopt        },
        {"-5",          std::nullopt        },
        {"+5",          std::nullopt        },
        {" 5",          std::nullopt        },
        {"5ms",         std::nullopt        },
        {"2.5",         std::nullopt        },
        {"",            std::nullopt        },
    };
    for (const auto& c : cases) EXPECT_EQ(sequence_wait_setting(c.setting), c.wait) << c.setting;
}

}  // namespace
}  // namespace pelmo::test
