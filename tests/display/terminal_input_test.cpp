// How typed bytes become keys: in UTF-8 text a character typed as several bytes arrives whole,
// and every byte that makes no character arrives as itself, none lost and none moved.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "display/terminal.hpp"
#include "support/text_kind.hpp"

namespace pelmo::test {
namespace {

using namespace std::string_literals;

/// Delivers its bytes, then SESSION_ENDED; a byte follows while any is left.
class ByteTerminal : public Terminal {
public:
    // Bytes are stored as unsigned values, so high bytes read back as 128 to 255, never as
    // negative ints.
    explicit ByteTerminal(const std::string& bytes) {
        for (const char c : bytes) bytes_.push_back(static_cast<unsigned char>(c));
    }
    // Keeps the first count bytes and queues SESSION_ENDED after them, so read_byte returns it
    // partway through a sequence. byte_follows still reports true for the queued marker.
    void end_session_after(std::size_t count) {
        bytes_.resize(count);
        bytes_.push_back(SESSION_ENDED);
    }
    // Set by a test to make session_ended report true even while bytes remain queued.
    bool ended = false;

    void open() override {}
    void close() override {}
    void flush() override {}

protected:
    void put_byte(unsigned char) override {}
    int read_byte() override {
        // An empty queue reads as SESSION_ENDED, so keys_of ends once every byte is taken.
        if (bytes_.empty()) return SESSION_ENDED;
        const int c = bytes_.front();
        bytes_.pop_front();
        return c;
    }
    bool byte_waiting() override { return false; }
    // True while anything, including a queued SESSION_ENDED, remains.
    bool byte_follows() override { return !bytes_.empty(); }
    bool session_ended() override { return ended; }

private:
    std::deque<int> bytes_;
};

/// Every key up to the end of the session.
std::vector<int> keys_of(ByteTerminal& terminal) {
    std::vector<int> keys;
    // Stops at the first SESSION_ENDED, so nothing after it is read.
    for (int c = terminal.get_char(); c != SESSION_ENDED; c = terminal.get_char()) {
        keys.push_back(c);
    }
    return keys;
}

// WHOLE_CHAR keeps a decoded character apart from a lone byte of the same value. For example, C3
// A9 arrives as whole(0xE9), while a stray E9 byte would arrive as 233.
constexpr int whole(char32_t code) {
    return WHOLE_CHAR | static_cast<int>(code);
}

TEST(TypedCharacters, UTF8SequencesArriveWholeAndEveryOtherByteAlone) {
    const TextKind kind(true);
    const struct {
        const char* what;
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {
        {"two bytes",                "a\xC3\xA9z"s,           {'a', whole(0xE9), 'z'}     },
        {"three bytes",              "\xE2\x82\xAC"s,         {whole(0x20AC)}             },
        {"four bytes",               "\xF0\x9F\x98\x80"s,     {whole(0x1F600)}            },
        {"one after another",        "\xC3\xA9\xE4\xB8\xAD"s, {whole(0xE9), whole(0x4E2D)}},
        {"lead byte, then ASCII",    "\xC3x"s,                {0xC3, 'x'}                 },
        {"lead byte, then a lead",   "\xC3\xC3\xA9"s,         {0xC3, whole(0xE9)}         },
        {"cut short by ESC",         "\xE2\x82\x1b"s,         {0xE2, 0x82, 27}            },
        {"lead byte, then an arrow", "\xC3\0\x48"s,           {0xC3, 0, 0x48}             },
        {"the rest does not come",   "\xF0\x9F\x98"s,         {0xF0, 0x9F, 0x98}          },
        {"stray continuation",       "\xA9\x80"s,             {0xA9, 0x80}                },
        {"overlong, two bytes",      "\xC0\xAF"s,             {0xC0, 0xAF}                },
        {"overlong, three bytes",    "\xE0\x80\xAF"s,         {0xE0, 0x80, 0xAF}          },
        {"surrogate",                "\xED\xA0\x80"s,         {0xED, 0xA0, 0x80}          },
        {"beyond U+10FFFF",          "\xF4\x90\x80\x80"s,     {0xF4, 0x90, 0x80, 0x80}    },
        {"U+FFFF is a character",    "\xEF\xBF\xBF"s,         {whole(0xFFFF)}             },
    };
    for (const auto& c : cases) {
        ByteTerminal terminal(c.bytes);
        EXPECT_EQ(keys_of(terminal), c.keys) << c.what;
    }
}

TEST(TypedCharacters, ScanCodeIsNeverTheStartOfACharacter) {
    const TextKind kind(true);
    // A paste comes between the scan codes 200 and 201, which are lead bytes; a pasted NUL
    // comes as 0 and 0, and what follows it is text again.
    ByteTerminal terminal("\0\xC8\xC3\xA9\0\0\xC4\x81\0\xC9\xA9"s);
    // Traced: 0 then C8 is scan code 200, not a lead byte. C3 A9 is U+00E9, and 0 0 is the pasted
    // NUL. C4 81 decodes to U+0101, and 0 then C9 is 201. The final A9 has no lead and stays a
    // byte.
    EXPECT_EQ(keys_of(terminal),
              (std::vector<int>{0, 200, whole(0xE9), 0, 0, whole(0x101), 0, 201, 0xA9}));
}

TEST(TypedCharacters, SessionEndingInsideACharacterLeavesItsBytesAlone) {
    const TextKind kind(true);
    ByteTerminal terminal("\xE2\x82\xAC"s);
    // The queue becomes E2, 82, SESSION_ENDED, so the two bytes come back alone.
    terminal.end_session_after(2);
    EXPECT_EQ(keys_of(terminal), (std::vector<int>{0xE2, 0x82}));
    EXPECT_EQ(terminal.get_char(), SESSION_ENDED) << "and at every call after";
}

TEST(TypedCharacters, BytesReadAheadAreWaitingKeysUntilTheSessionEnds) {
    const TextKind kind(true);
    ByteTerminal terminal("\xC3x\xC3y"s);
    // Nothing has been read yet, so no key is reported waiting.
    EXPECT_FALSE(terminal.type_ahead());
    EXPECT_EQ(terminal.get_char(), 0xC3);
    EXPECT_TRUE(terminal.type_ahead()) << "the x was read after it";
    EXPECT_EQ(terminal.get_char(), 'x');
    // Reading this C3 reads the y after it. Once ended is set, get_char returns SESSION_ENDED
    // instead of the y.
    EXPECT_EQ(terminal.get_char(), 0xC3);
    terminal.ended = true;
    EXPECT_EQ(terminal.get_char(), SESSION_ENDED) << "the y typed before the end is not run";
}

TEST(TypedCharacters, ByteTextTakesEveryByteAlone) {
    // With false, even valid multi-byte sequences come back one byte at a time.
    const TextKind kind(false);
    ByteTerminal terminal("\xC3\xA9\xE2\x82\xAC"s);
    EXPECT_EQ(keys_of(terminal), (std::vector<int>{0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
}

}  // namespace
}  // namespace pelmo::test
