/*
 * Tests the message line: write_message's printf-like directives, replacing, erasing and cutting
 * messages, and the read_reply and ask_yes_no prompts with their echo and erasing. It also covers
 * UTF-8 display of characters, combining marks and codes shown as <U+…>. After each write,
 * expect_cursor_known compares term_cursor, the editor's record of the cursor, with the emulated
 * screen. WholeCharTerminal turns key values back into the bytes that type them.
 */
#include "display/message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffers/window.hpp"
#include "command/prompts.hpp"
#include "display/screen.hpp"
#include "support/editor_fixture.hpp"
#include "support/text_kind.hpp"
#include "text/characters.hpp"
#include "text/records.hpp"

namespace pelmo::test {
namespace {

class MessageLine : public EditorTest {
protected:
    // terminal.rows counts only the text rows, so the message row is the one just after them.
    // use_size therefore stores one less than the total, and refits the windows before resizing
    // the screen.
    std::string message_row() { return terminal.screen().row(terminal.rows); }
    void use_size(int rows, int cols) {
        terminal.rows = rows - 1;
        terminal.cols = cols;
        fit_windows(terminal.rows);
        resize_screen();
    }
    /// Whether the editor knows where the terminal's cursor is.
    void expect_cursor_known() {
        EXPECT_EQ(term_cursor->row, terminal.screen().cursor_row());
        EXPECT_EQ(term_cursor->col, terminal.screen().cursor_col());
    }
};

// %o and %x write signed octal and upper-case hex, so -8 gives "-10" and -1 gives "-1". %D takes a
// long. An unknown directive writes its letter, a final lone % writes nothing, and directives
// without arguments write nothing.
TEST_F(MessageLine, DirectivesWriteTheirArguments) {
    EXPECT_EQ((write_message("[Read %d lines]", 12), message_row()), "[Read 12 lines]");
    EXPECT_EQ((write_message("%o %x %x %d", 8, 255, -1, -5), message_row()), "10 FF -1 -5");
    EXPECT_EQ((write_message("%o %x", -8, 0xABCD), message_row()), "-10 ABCD");
    EXPECT_EQ((write_message("%D", 2147483647L), message_row()), "2147483647");
    EXPECT_EQ((write_message("[Saving %s]", "notes.txt"), message_row()), "[Saving notes.txt]");
    EXPECT_EQ((write_message("[Saving %s]", ""), message_row()), "[Saving ]");
    EXPECT_EQ((write_message("100%% %q%"), message_row()), "100% q");
    EXPECT_EQ((write_message("a%db%sc"), message_row()), "abc")
        << "missing arguments write nothing";
    write_message("Line %d of %d   Col. %d   .=%D  (%d%% of %D)", 3, 10, 4, 25L, 30, 80L);
    EXPECT_EQ(message_row(), "Line 3 of 10   Col. 4   .=25  (30% of 80)");
}

// The cursor ends right after "short", at column 5 of row 24, and an empty message still sets
// message_present.
TEST_F(MessageLine, NewMessageReplacesTheOldAndLeavesTheCursorAfterIt) {
    write_message("a long message to start with");
    write_message("short");
    EXPECT_EQ(message_row(), "short");
    EXPECT_TRUE(editor.message_present);
    EXPECT_EQ(terminal.screen().cursor_row(), 24);
    EXPECT_EQ(terminal.screen().cursor_col(), 5);
    erase_message();
    EXPECT_EQ(message_row(), "");
    EXPECT_FALSE(editor.message_present);
    write_message("");
    EXPECT_TRUE(editor.message_present) << "an empty message still counts as one";
}

// On 20 columns only 19 characters show, leaving the last column for the cursor. The leading \a
// rings the bell and takes no column.
TEST_F(MessageLine, LongMessageIsCutBeforeTheLastColumn) {
    use_size(5, 20);
    write_message("[Read %d lines from %s]", 12345, "notes.txt");
    EXPECT_EQ(message_row(), "[Read 12345 lines f");
    EXPECT_EQ(terminal.screen().cursor_col(), 19) << "the cursor stays on the screen";
    expect_cursor_known();
    write_message("\a%s", std::string(30, 'x').c_str());
    EXPECT_EQ(message_row(), std::string(19, 'x'));
    expect_cursor_known();
    write_message("short");
    EXPECT_EQ(message_row(), "short");
    expect_cursor_known();
}

class LinePrompt : public MessageLine {
protected:
    // Earlier output is dropped so terminal.output() holds only what the prompt writes. Return,
    // arriving as \r, ends a reply whose terminator is '\n'.
    int reply_to(const std::string& keys, int capacity = 16, int terminator = '\n') {
        terminal.add_keys(keys);
        terminal.take_output();
        return read_reply("Name: ", reply, capacity, terminator);
    }
    char reply[80] = {};
};

// ^A echoes as two columns, so its DEL writes two "\b \b" while b's writes one. The prompt itself
// is a move to the message row, the text and an erase to the end of the line.
TEST_F(LinePrompt, EchoesAndErasesControlCharactersByTheirWidth) {
    EXPECT_EQ(reply_to("a\x01"
                       "b\x7f\x7f\r"),
              TRUE);
    EXPECT_STREQ(reply, "a");
    EXPECT_EQ(terminal.output(),
              "\x1b[25;1HName: \x1b[K"
              "a^Ab"
              "\b \b"
              "\b \b\b \b"
              "\r");
    EXPECT_EQ(message_row(), "Name: a");
    EXPECT_EQ(terminal.screen().cursor_col(), 0) << "Return sends a carriage return";
    EXPECT_TRUE(editor.message_present);
}

// Capacity 16 keeps 15 characters; later keys are dropped from both reply and echo.
TEST_F(LinePrompt, KeepsAtMostCapacityLessOneCharacters) {
    EXPECT_EQ(reply_to("abcdefghijklmnopqrst\r"), TRUE);
    EXPECT_STREQ(reply, "abcdefghijklmno");
    EXPECT_EQ(message_row(), "Name: abcdefghijklmno");
}

// ^U clears the whole reply, including the ^B typed before it.
TEST_F(LinePrompt, ControlUErasesTheWholeReply) {
    EXPECT_EQ(reply_to("ab\x02\x15x\n"), TRUE);
    EXPECT_STREQ(reply, "x");
    EXPECT_EQ(message_row(), "Name: x");
}

TEST_F(LinePrompt, ReturnAloneGivesAnEmptyReply) {
    EXPECT_EQ(reply_to("\r"), FALSE);
    EXPECT_STREQ(reply, "");
}

// ^G returns ABORT, writes "[Aborted]" and rings the bell once.
TEST_F(LinePrompt, ControlGAborts) {
    EXPECT_EQ(reply_to("ab\x07"), ABORT);
    EXPECT_EQ(message_row(), "[Aborted]");
    EXPECT_EQ(terminal.screen().bells(), 1);
}

TEST_F(LinePrompt, WithEscAsTerminatorReturnIsPartOfTheReply) {
    // With Esc as terminator, Return is stored as '\n' and echoed as "<NL>". Erasing it removes
    // all four columns, and the empty reply gives FALSE.
    EXPECT_EQ(reply_to("a\rb\x1b", 80, 27), TRUE);
    EXPECT_STREQ(reply, "a\nb");
    EXPECT_EQ(message_row(), "Name: a<NL>b");
    terminal.add_keys("\r\x7f\x1b");
    EXPECT_EQ(read_reply("Name: ", reply, 80, 27), FALSE);
    EXPECT_EQ(message_row(), "Name:") << "the four columns of <NL> are erased";
}

// "Name: " takes 6 columns, and 13 more reach the last column but one of a 20-column line.
TEST_F(LinePrompt, ReplyPastTheEdgeIsReadWholeAndErasedWhereItShows) {
    // The reply keeps everything typed up to the capacity of 80, while the echo stops at column
    // 18. Erasing back to 11 letters shows them all again. A ^A after 12 letters would need
    // columns 18 and 19, so it is kept but never shown, and erasing it changes nothing on screen.
    use_size(5, 20);
    const std::string typed = "abcdefghijklmnopqrstuvwxyz";
    const std::string erased = typed + std::string(15, '\x7f');
    const std::string erased_whole = typed + "\x15xy";
    const struct {
        std::string keys;  // Return follows
        std::string reply;
        std::string shown;
    } cases[] = {
        {typed,                  typed,              "Name: abcdefghijklm"},
        {erased,                 "abcdefghijk",      "Name: abcdefghijk"  },
        {erased_whole,           "xy",               "Name: xy"           },
        {"abcdefghijkl\x01",     "abcdefghijkl\x01", "Name: abcdefghijkl" },
        {"abcdefghijkl\x01\x7f", "abcdefghijkl",     "Name: abcdefghijkl" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply_to(c.keys + "\r", 80), TRUE);
        EXPECT_EQ(reply, c.reply) << testing::PrintToString(c.keys);
        EXPECT_EQ(message_row(), c.shown) << testing::PrintToString(c.keys);
        expect_cursor_known();
    }
}

TEST_F(LinePrompt, NewlinePastTheEdgeIsErasedWhereItShows) {
    use_size(5, 20);
    // "<NL>" after 11 letters would need columns 17 to 20, so it never shows. The x after it and
    // both erasures leave the row untouched.
    terminal.add_keys("abcdefghijk\rx\x7f\x7f\x1b");
    EXPECT_EQ(read_reply("Name: ", reply, 80, 27), TRUE);
    EXPECT_STREQ(reply, "abcdefghijk");
    EXPECT_EQ(message_row(), "Name: abcdefghijk");
    expect_cursor_known();
}

TEST_F(LinePrompt, YesOrNoQuestionTakesTheWholeWidth) {
    const std::string prompt(90, 'q');
    const struct {
        int cols;
        std::string shown;
    } cases[] = {
        {120,             prompt + " [y/n]?"},
        { 80, std::string(79,               'q')},
    };
    // The question is cut like a message: 97 characters fit in 120 columns, but only 79 of the 90
    // q's fit in 80.
    for (const auto& c : cases) {
        use_size(25, c.cols);
        terminal.add_keys("y");
        EXPECT_EQ(ask_yes_no(prompt.c_str()), TRUE);
        EXPECT_EQ(message_row(), c.shown) << c.cols << " columns";
        expect_cursor_known();
    }
}

TEST_F(LinePrompt, YesOrNoAsksAgainUntilAnswered) {
    // A key other than y or n is ignored and the question asked again; Y counts as yes. ^G returns
    // ABORT with no bell and leaves the question on the row.
    terminal.add_keys("xn");
    EXPECT_EQ(ask_yes_no("Discard changes"), FALSE);
    EXPECT_EQ(message_row(), "Discard changes [y/n]?");
    terminal.add_keys("Y");
    EXPECT_EQ(ask_yes_no("Leave"), TRUE);
    terminal.add_keys("\x07");
    EXPECT_EQ(ask_yes_no("Leave"), ABORT);
    EXPECT_EQ(message_row(), "Leave [y/n]?") << "^G leaves the question standing";
    EXPECT_EQ(terminal.screen().bells(), 0);
}

TEST_F(MessageLine, ShowsUtf8TextByCharacters) {
    const TextKind kind(true);
    const struct {
        std::string format, text, shown;
    } cases[] = {
        {"[%s]",             "café 漢\u202E|",  "[café 漢<U+202E>|]"},
        {"%s",               "\u0301e\u0301\x01", "<U+0301>e\u0301^A"   },
        {"%s",               "\xe9\xc3\x85\x85",  "ΘÅà"              },
        {"Search [é]: ",    "",                  "Search [é]:"        },
        {"Search [e\u0301]", "",                  "Search [e\u0301]"    },
    };
    // A combining mark with no character before it shows as its code, while after e it joins that
    // e.
    for (const auto& c : cases) {
        write_message(c.format.c_str(), c.text.c_str());
        EXPECT_EQ(message_row(), c.shown) << c.text;
        expect_cursor_known();
    }
}

TEST_F(MessageLine, ByteTextShowsTheControlCodesOfEightBitTerminalsByTheirCode) {
    // Byte text (no TextKind): 0x9B lies in the C1 control range, so it is shown by its code
    // rather than sent raw; other high bytes show as \x escapes.
    write_message("%s", "a\x9b[2J\xe9");
    EXPECT_EQ(message_row(), "a<U+009B>[2J\\xE9");
}

TEST_F(MessageLine, CutNeverSplitsACharacter) {
    const TextKind kind(true);
    // 漢 takes two columns. After eight letters it would reach the tenth column, so it is dropped
    // whole. A combining mark goes with the character it follows, and the eight columns of
    // <U+202E> do not fit after "abcd".
    use_size(5, 10);
    // Nine columns show; the tenth is left for the cursor.
    const struct {
        std::string text, shown;
    } cases[] = {
        {"abcdefgh漢",      "abcdefgh"       },
        {"abcdefg漢x",      "abcdefg漢"     },
        {"abcdefghi\u0301",  "abcdefghi\u0301"},
        {"abcdefghij\u0301", "abcdefghi"      },
        {"abcdefgh\x01",     "abcdefgh"       },
        {"abcd\u202E",       "abcd"           },
    };
    for (const auto& c : cases) {
        write_message("%s", c.text.c_str());
        EXPECT_EQ(message_row(), c.shown) << c.text;
        expect_cursor_known();
    }
}

/// Types keys given as get_char's values, characters typed whole among them, as their bytes.
class WholeCharTerminal : public ScriptTerminal {
public:
    // A key with the WHOLE_CHAR bit is sent as its UTF-8 bytes from encode_utf8. Any other key is
    // sent as one byte, so raw lead bytes can be mixed in.
    void script(const std::vector<int>& keys) {
        std::string bytes;
        for (const int key : keys) {
            if ((key & WHOLE_CHAR) == 0) {
                bytes.push_back(static_cast<char>(key));
                continue;
            }
            unsigned char utf8[4];
            const int n = encode_utf8(static_cast<char32_t>(key & ~WHOLE_CHAR), utf8);
            bytes.append(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
        }
        add_keys(bytes);
    }
};

class WholeCharReply : public testing::Test {
protected:
    void SetUp() override { reset_editor(terminal); }
    // Return is appended to every script, and the cursor record is checked after each reply.
    std::string reply_to(std::vector<int> keys, int capacity = 80) {
        keys.push_back('\r');
        terminal.script(keys);
        char reply[80] = {};
        read_reply("Name: ", reply, capacity, '\n');
        EXPECT_EQ(term_cursor->col, terminal.screen().cursor_col());
        return reply;
    }
    std::string message_row() { return terminal.screen().row(terminal.rows); }
    const TextKind kind{true};
    WholeCharTerminal terminal;
};

constexpr int E_ACUTE = WHOLE_CHAR | 0xE9;
constexpr int HAN = WHOLE_CHAR | 0x6F22;
constexpr int ACUTE = WHOLE_CHAR | 0x301;

TEST_F(WholeCharReply, TakesAndErasesWholeCharacters) {
    const struct {
        std::vector<int> keys;
        std::string reply, shown;
    } cases[] = {
        {{E_ACUTE, HAN, 'x'},           "é漢x",         "Name: é漢x"       },
        {{E_ACUTE, HAN, 'x', 127, 127}, "é",             "Name: é"           },
        {{'e', ACUTE, ACUTE},           "e\u0301\u0301",  "Name: e\u0301\u0301"},
        {{'e', ACUTE, 'x', 8, 8},       "e",              "Name: e"            },
        {{ACUTE, 'x'},                  "\u0301x",        "Name: <U+0301>x"    },
        {{ACUTE, 8, 'x'},               "x",              "Name: x"            },
        {{0xC3, 0xA9, 0xE6, 8},         "é",             "Name: é"           },
        {{E_ACUTE, HAN, 21, 'y'},       "y",              "Name: y"            },
        {{E_ACUTE, 0xC3, 0xA9, 0xC3},   "é\xc3\xa9\xc3", "Name: éé├"      },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply_to(c.keys), c.reply);
        EXPECT_EQ(message_row(), c.shown) << c.reply;
    }
}

TEST_F(WholeCharReply, KeepsACharacterWholeOrNotAtAll) {
    // Capacity 4 leaves three bytes: é takes two, the three bytes of 漢 do not fit, and the
    // one-byte a does.
    EXPECT_EQ(reply_to({E_ACUTE, HAN, 'a'}, 4), "éa") << "漢 has three bytes, one too many";
}

}  // namespace
}  // namespace pelmo::test
