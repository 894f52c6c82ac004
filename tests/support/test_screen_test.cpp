/*
 * Feeds byte strings to TestScreen through send, one byte at a time as the editor's output
 * arrives. It then checks the rows, cells and cursor the screen keeps, and that each input a
 * terminal would show otherwise throws HarnessFailure. Every refused input runs on a new screen,
 * since a failure can leave a screen in the middle of a sequence.
 */
#include "support/test_screen.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/harness_failure.hpp"
#include "support/text_kind.hpp"

namespace pelmo::test {
namespace {

void send(TestScreen& screen, const std::string& bytes) {
    for (char c : bytes) screen.receive(static_cast<unsigned char>(c));
}

TEST(TestScreen, AppliesMovesErasesAndText) {
    TestScreen screen;
    // ESC [3;5H puts the cursor at 2 4, and hello fills columns 4 to 8; LL at column 6 followed by
    // ESC [K leaves "    heLL". With auto-wrap off, y overwrites x in the last column. CR then
    // goes to column 0, where BS stays put; ab moves the cursor to 2 and BS moves it back to 1.
    send(screen, "\x1b[3;5Hhello\x1b[3;7HLL\x1b[K\x1b[25;80Hxy\a\r\bab\b");
    EXPECT_EQ(screen.row(2), "    heLL");
    EXPECT_EQ(screen.row(24), "ab" + std::string(77, ' ') + "y") << "auto-wrap is off";
    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(screen.cursor_col(), 1);
    EXPECT_EQ(screen.bells(), 1);
    EXPECT_EQ(screen.bytes(), 38u);
    // J erases from column 5 of row 2 and every row below it, the last row included.
    send(screen, "\x1b[3;6H\x1b[J");
    EXPECT_EQ(screen.row(2), "    h");
    EXPECT_EQ(screen.row(24), "");
}

TEST(TestScreen, ShowsHighBytesAsEscapesOrGlyphs) {
    TestScreen bytes;
    send(bytes, "a\xb1\\");
    EXPECT_EQ(bytes.row(0), "a\\xB1\\");
    TestScreen glyphs;
    glyphs.utf8 = true;
    send(glyphs,
         "a\xe2\x96\x92"
         "b");
    EXPECT_EQ(glyphs.row(0),
              "a\xe2\x96\x92"
              "b");
    EXPECT_EQ(glyphs.cursor_col(), 3) << "a glyph takes one cell";
}

TEST(TestScreen, AutoWrapOnContinuesOnTheNextRow) {
    TestScreen screen;
    // With auto-wrap on, y goes to the start of row 1; once it is off again, w overwrites z in the
    // last column of row 1.
    send(screen, "\x1b[?7h\x1b[1;80Hxy\x1b[?7l\x1b[2;80Hzw");
    EXPECT_EQ(screen.row(0), std::string(79, ' ') + "x");
    EXPECT_EQ(screen.row(1), "y" + std::string(78, ' ') + "w");
}

TEST(TestScreen, TakesAnySizeAndKeepsWhatFitsWhenResized) {
    TestScreen screen(4, 20);
    send(screen, "\x1b[4;19Habcd\x1b[1;1Htop");
    // a lands at column 18 and b at 19; c and d each overwrite the last column.
    EXPECT_EQ(screen.row(3), std::string(18, ' ') + "ad") << "the edge is column 20";
    EXPECT_EQ(screen.dump(), "top\n\n\n" + std::string(18, ' ') + "ad\ncursor 0 3\n");
    for (const std::string move : {"\x1b[5;1H", "\x1b[1;21H"}) {
        TestScreen small(4, 20);
        EXPECT_THROW(send(small, move), HarnessFailure) << move.substr(1);
    }

    send(screen, "\x1b[4;20H");
    screen.resize(3, 2);
    EXPECT_EQ(screen.dump(), "to\n\n\ncursor 2 1\n") << "the cursor stays on the screen";
    screen.resize(5, 4);
    EXPECT_EQ(screen.dump(), "to\n\n\n\n\ncursor 2 1\n");
}

TEST(TestScreen, RejectsWhatTheEditorNeverSends) {
    for (const std::string bytes : {"\x1b[2J", "\x1b\x37", "\x1b[0;1H", "\x1b[26;1H", "\x1b[01;1H",
                                    "\x1b[1;81H", "\x1b[5", "\x0c", "\x7f", "\n", "\t"}) {
        TestScreen screen;
        EXPECT_THROW(send(screen, bytes + "x"), HarnessFailure) << shown_byte(bytes.back());
    }
    TestScreen glyphs;
    glyphs.utf8 = true;
    EXPECT_THROW(send(glyphs, "\xb1"), HarnessFailure);
    EXPECT_THROW(send(glyphs, "\xe2\x96x"), HarnessFailure);
}

TEST(TestScreen, TakesUtf8CharactersInTheirCellsAsATerminalDoes) {
    const TextKind kind(true);
    TestScreen screen;
    screen.utf8 = true;
    // a takes column 0, the wide character columns 1 and 2, e with both marks column 3, and |
    // column 4.
    send(screen, "a漢e\u0301\u0302|");
    EXPECT_EQ(screen.row(0), "a漢e\u0301\u0302|") << "each character once";
    EXPECT_EQ(screen.cell(0, 2), TestScreen::RIGHT_HALF);
    EXPECT_EQ(screen.cell(0, 3), "e\u0301\u0302") << "marks join the character before them";
    EXPECT_EQ(screen.cursor_col(), 5);
    // Writing over either half of a wide character blanks the other.
    send(screen, "\x1b[1;3Hx\x1b[1;4H字\x1b[1;6H字\x1b[1;6Hy");
    EXPECT_EQ(screen.row(0), "a x字y");
    send(screen, "\x1b[1;5Hz");
    EXPECT_EQ(screen.row(0), "a x zy");
    send(screen, "\x1b[1;79H漢");
    EXPECT_EQ(screen.cursor_col(), 79) << "a wide character may end in the last column";
}

TEST(TestScreen, RejectsUtf8ThatATerminalWouldShowOtherwise) {
    const TextKind kind(true);
    for (const std::string bytes : {
             "\x1b[1;80H漢",      // a wide character has no room in the last column
             "\u0301",            // a mark with nothing to join
             "a\x1b[1;1H\u0301",  // nor after a move
             "a\r\u0301",
             "\u0085",             // a C1 control sent raw
             "\u0378",             // unassigned: no width
             "\xed\xa0\x80",       // a surrogate
             "\xe0\x80\x80",       // an overlong form
             "漢\x1b[1;2H\x1b[K",  // erasing from a right half
         }) {
        TestScreen screen;
        screen.utf8 = true;
        EXPECT_THROW(send(screen, bytes), HarnessFailure) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace pelmo::test
