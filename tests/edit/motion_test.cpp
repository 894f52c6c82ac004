/*
 * Tests next_page and previous_page on a 100-line buffer whose lines are their own numbers, so the
 * line left on top reads back as an integer. The page helper sets the window height and the
 * starting top line, runs one command and checks that the dot lands at the start of the new top
 * line.
 */
#include "edit/motion.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/editor_fixture.hpp"

namespace pelmo::test {
namespace {

class Paging : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        std::vector<std::string> lines;
        lines.reserve(100);
        for (int i = 0; i < 100; ++i) lines.push_back(std::to_string(i));
        set_buffer_lines(lines);
    }
    /// The number of the line that a page command puts on top, from line `from` on top.
    int page(int rows, int from, Command command, int f, int n) {
        Window* wp = editor.current_window;
        wp->rows = rows;
        wp->top_line = wp->dot.line = nth_line(from);
        wp->dot.offset = 1;
        EXPECT_EQ(command(f, n), TRUE);
        EXPECT_EQ(wp->dot.line, wp->top_line);
        EXPECT_EQ(wp->dot.offset, 0);
        return std::stoi(line_text(wp->top_line));
    }
};

// Without an argument a page is the window height less two, so 20 rows move 18 lines. With an
// argument it is n whole windows: 2 moves 40, 0 stays, and -1 reverses the direction. Two rows
// still move one line, and so does one row backward.
TEST_F(Paging, PageSizeFollowsTheWindowAndTheArgument) {
    const struct {
        int rows, from;
        Command command;
        int f, n, top;
    } cases[] = {
        {20, 0,  next_page,     FALSE, 1,  18},
        {20, 0,  next_page,     FALSE, 7,  18}, // without the flag n does not count
        {20, 0,  next_page,     TRUE,  2,  40},
        {20, 0,  next_page,     TRUE,  0,  0 },
        {20, 50, next_page,     TRUE,  -1, 30},
        {20, 50, previous_page, FALSE, 1,  32},
        {20, 50, previous_page, TRUE,  -1, 70},
        {2,  0,  next_page,     FALSE, 1,  1 },
        {1,  5,  previous_page, FALSE, 1,  4 },
        {20, 10, previous_page, FALSE, 1,  0 }, // stops at the first line
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page(c.rows, c.from, c.command, c.f, c.n), c.top)
            << c.rows << " rows from line " << c.from << " n " << c.n;
    }
}

TEST_F(Paging, NextPageCanLeaveTheEndOfBufferOnTop) {
    Window* wp = editor.current_window;
    wp->top_line = wp->dot.line = nth_line(95);
    EXPECT_EQ(next_page(FALSE, 1), TRUE);
    EXPECT_EQ(wp->top_line, editor.current_buffer->header);
    EXPECT_EQ(wp->dot.line, editor.current_buffer->header);
}

}  // namespace
}  // namespace pelmo::test
