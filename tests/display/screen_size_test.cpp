/*
 * Runs the editor at screen sizes set by the test and checks that the images, the window, tab
 * runs, the shifted cursor line and the last column all follow the new width and height. use_size
 * resizes the terminal, fits the windows and rebuilds the images. show puts a line plus a
 * following line in the buffer, moves dot, forces a hard redraw and updates the screen. vrow reads
 * one row of the virtual image back as text.
 */
#include <gtest/gtest.h>

#include <string>

#include "buffers/window.hpp"
#include "display/screen.hpp"
#include "support/editor_fixture.hpp"
#include "text/records.hpp"

namespace pelmo::test {
namespace {

/// The editor on a screen of another size than the PC's.
class ScreenSize : public EditorTest {
protected:
    void use_size(int rows, int cols) {
        terminal.rows = rows;
        terminal.cols = cols;
        fit_windows(rows);
        resize_screen();
    }
    void show(const std::string& line, int dot_offset) {
        set_buffer_lines({line, "next"});
        editor.current_window->dot.offset = dot_offset;
        editor.current_window->redraw |= REDRAW_HARD;
        update_screen();
    }
    static std::string vrow(int row) {
        // Each cell is narrowed to one char, so this reads correctly only for single-byte text
        // such as these rows.
        const std::vector<Cell>& cells = virtual_screen()[static_cast<std::size_t>(row)].text;
        std::string text;
        for (const Cell cell : cells) text += static_cast<char>(cell);
        return text;
    }
};

TEST_F(ScreenSize, ImagesAndWindowTakeTheTerminalsSize) {
    use_size(29, 100);
    ASSERT_EQ(virtual_screen().size(), 29U);
    ASSERT_EQ(physical_screen().size(), 29U);
    EXPECT_EQ(virtual_screen()[0].text.size(), 100U);
    // One window takes every row except its mode line: 28 text rows, with the mode line on row 28.
    EXPECT_EQ(editor.current_window->rows, 28);
    update_screen();
    EXPECT_EQ(terminal.screen().cell(28, 99), "\xB1") << "the mode line runs to the edge";
}

TEST_F(ScreenSize, TabsStopAtTheEdgeOfAScreenNotAMultipleOfEight) {
    use_size(3, 20);
    // On 20 columns the last one, 19, is kept for the $ that marks a cut line. 17 x's and a tab
    // fill columns 17 to 19 with spaces, because the tab stops at the edge instead of running to
    // 24. A Y after the tab puts $ in column 19 instead.
    const struct {
        std::string line, row;
    } cases[] = {
        {std::string(17, 'x') + "\t",  std::string(17, 'x') + "   " },
        {std::string(17, 'x') + "\tY", std::string(17, 'x') + "  $" },
        {std::string(19, 'x') + "\t",  std::string(19, 'x') + " "   },
        {std::string(16, 'x') + "\tY", std::string(16, 'x') + "   $"},
    };
    for (const auto& c : cases) {
        show(c.line, 0);
        EXPECT_EQ(vrow(0), c.row) << c.line;
    }
    // The mode line is cut like any long row.
    EXPECT_EQ(vrow(2), "\xB1\xB1 PELMO 3.5 () \xB1\xB1 $");
}

TEST_F(ScreenSize, ShiftedLineKeepsTheCursorOnANarrowScreen) {
    use_size(3, 20);
    std::string line;
    for (int i = 0; i < 60; ++i) line += static_cast<char>('a' + i % 26);
    // Margin 8; the step is the 12 columns the screen has room for instead of 64.
    const struct {
        int offset, shift;
    } cases[] = {
        {18, 0 },
        {19, 13},
        {20, 13},
        {31, 13},
        {32, 25},
        {43, 25},
        {44, 37},
    };
    // Dot 19 is past column 18, the last the cursor may use, so the line shifts by 13 and dot
    // lands on screen column 6. Dot 31 reaches 18 again, and dot 32 shifts by another 12, to 25.
    for (const auto& c : cases) {
        show(line, c.offset);
        const int cursor = c.offset - c.shift;
        EXPECT_EQ(terminal.screen().cursor_col(), cursor) << "dot at " << c.offset;
        EXPECT_GE(cursor, 0);
        EXPECT_LE(cursor, 18) << "dot at " << c.offset;
        if (c.shift != 0) {
            // Screen column 0 holds the $ that covers line column shift, so column 1 shows line
            // column shift + 1.
            EXPECT_EQ(vrow(0).substr(0, 2),
                      "$" + line.substr(static_cast<std::size_t>(c.shift + 1), 1));
        }
    }
}

// A terminal without automatic wrap keeps its cursor on the last column it writes.
TEST_F(ScreenSize, RowWrittenToTheEdgeLeavesTheCursorOnTheLastColumn) {
    use_size(3, 20);
    // Thirty a's fill row 0 up to a $ in column 19. Writing twenty b's over it sends every column
    // and must leave the cursor on column 19, both on the terminal and in term_cursor.
    show(std::string(30, 'a'), 0);
    virtual_screen()[0].text.assign(20, 'b');
    update_row(0);
    EXPECT_EQ(terminal.screen().row(0), std::string(20, 'b'));
    EXPECT_EQ(terminal.screen().cursor_col(), 19);
    EXPECT_EQ(term_cursor->col, 19);
}

}  // namespace
}  // namespace pelmo::test
