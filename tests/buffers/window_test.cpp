/*
 * Checks how the redraw commands choose the top line and clear the terminal, and which window a
 * pop-up gives, splitting the only window when there is one.
 */
#include "buffers/window.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "display/message.hpp"
#include "display/screen.hpp"
#include "support/editor_fixture.hpp"

namespace pelmo::test {
namespace {

class Windows : public EditorTest {
protected:
    /// Forty lines shown from line `top`, dot at the start of line `dot` (both counted from 0),
    /// drawn once so that later output shows only what a command changed.
    void show(int top, int dot) {
        std::vector<std::string> lines;
        for (int i = 1; i <= 40; ++i) lines.push_back("line " + std::to_string(i));
        set_buffer_lines(lines);
        current()->top_line = nth_line(top);
        current()->dot.line = nth_line(dot);
        current()->redraw |= REDRAW_HARD;
        update_screen();
        terminal.take_output();
    }
    static Window* current() { return editor.current_window; }
};

TEST_F(Windows, RedrawDisplayPutsDotOnTheAskedRow) {
    const struct {
        int f, n, dot, row;
    } cases[] = {
        {FALSE, 1,       26, 11},
        {TRUE,  0,       26, 11},
        {TRUE,  1,       26, 0 },
        {TRUE,  -1,      26, 22},
        {TRUE,  5,       26, 4 },
        {TRUE,  -5,      26, 18},
        {TRUE,  23,      26, 22},
        {TRUE,  -23,     26, 0 },
        {TRUE,  100,     26, 22},
        {TRUE,  -100,    26, 0 },
 // Beyond the 8-bit range an argument means the nearest edge, never a wrapped row.
        {TRUE,  128,     26, 22},
        {TRUE,  200,     26, 22},
        {TRUE,  256,     26, 22},
        {TRUE,  -129,    26, 0 },
        {TRUE,  -200,    26, 0 },
        {TRUE,  INT_MAX, 26, 22},
        {TRUE,  INT_MIN, 26, 0 },
 // Near the start the top line stops at the first line.
        {TRUE,  -1,      2,  2 },
    };
    // Without an argument, or with 0, dot goes to row 11 of rows 0 to 22; n above 0 puts it on row
    // n - 1, n below 0 on row 23 + n, and values out of range end at the nearer edge. For dot 26
    // on row 11 the top line is 26 - 11 = 15.
    for (const auto& c : cases) {
        show(18, c.dot);
        EXPECT_EQ(redraw_display(c.f, c.n), TRUE);
        update_screen();
        EXPECT_EQ(editor.cursor_row, c.row) << "argument " << c.n << " flag " << c.f;
        EXPECT_EQ(current()->top_line, nth_line(c.dot - c.row)) << "argument " << c.n;
    }
}

TEST_F(Windows, ClearAndRedrawWithoutArgumentClearsTheWholeTerminal) {
    show(18, 26);
    write_message("hello");
    // Without an argument the terminal gets the erase-display sequence, every row is written again
    // and the message line is emptied, while the top line stays at 18.
    EXPECT_EQ(clear_and_redraw(FALSE, 1), TRUE);
    update_screen();
    const std::string sent = terminal.take_output();
    EXPECT_NE(sent.find("\x1b[J"), std::string::npos);
    EXPECT_NE(sent.find("line 19"), std::string::npos) << "every row is written again";
    EXPECT_EQ(terminal.screen().row(24), "");
    EXPECT_FALSE(editor.message_present);
    EXPECT_EQ(current()->top_line, nth_line(18)) << "the frame stays";
}

TEST_F(Windows, ClearAndRedrawWithArgumentOnlyCentresDot) {
    show(18, 26);
    write_message("hello");
    // With an argument, no clear is sent and the message stays; dot is centred on row 11 whatever
    // the argument, so the top becomes 26 - 11 = 15.
    EXPECT_EQ(clear_and_redraw(TRUE, 7), TRUE);
    update_screen();
    EXPECT_EQ(terminal.take_output().find("\x1b[J"), std::string::npos);
    EXPECT_EQ(terminal.screen().row(24), "hello");
    EXPECT_EQ(editor.cursor_row, 11);
    EXPECT_EQ(current()->top_line, nth_line(15));
}

TEST_F(Windows, PopUpWindowSplitsASingleWindowAndKeepsTheCurrentOne) {
    show(0, 0);
    Window* first = current();
    Window* other = pop_up_window();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(current(), first);
    EXPECT_EQ(other, first->next);
    // The new window, second in the list, starts at screen row 12.
    EXPECT_EQ(other->top_row, 12);
}

TEST_F(Windows, PopUpWindowYieldsTheFirstWindowThatIsNotCurrent) {
    show(0, 0);
    // Two splits leave three windows; the pop-up is the first window that is not current, so once
    // next-window makes the second one current, the top window is given and nothing is split.
    ASSERT_EQ(split_current_window(FALSE, 1), TRUE);
    ASSERT_EQ(split_current_window(FALSE, 1), TRUE);
    Window* top = editor.window_list;
    EXPECT_EQ(pop_up_window(), top->next);
    ASSERT_EQ(next_window(FALSE, 1), TRUE);
    EXPECT_EQ(pop_up_window(), top);
    EXPECT_EQ(current(), top->next);
    EXPECT_EQ(top->next->next->next, nullptr) << "no further split";
}

}  // namespace
}  // namespace pelmo::test
