/*
 * Checks how the terminal's rows are shared among windows when its height changes. share_rows is
 * tested on its own with tables of heights. The Resize fixture drives fit_windows and
 * resize_screen on a live editor. resize_to sets the terminal size, refits the windows to the new
 * row count and then rebuilds the screen images, in that order. window_rows reads the text rows of
 * every window by walking the list from its head. The tests check the shares, the invariants,
 * where a dropped window's dot goes, and that a later update_screen draws at the new size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "buffers/buffer.hpp"
#include "buffers/window.hpp"
#include "display/screen.hpp"
#include "support/editor_fixture.hpp"
#include "support/invariants.hpp"
#include "text/records.hpp"

namespace pelmo::test {
namespace {

// Heights and shares count a window's mode line as well as its text rows, and a window needs at
// least two. Worked: 12 and 12 into 29 is 14.5 each, and the odd row goes to the first window,
// giving 15 and 14. For 2 and 22 into 12, a proportional split would be 1 and 11, but the first
// window keeps 2, leaving 10. When not all windows fit, the lowest windows that are not current
// get 0.
TEST(ShareRows, EachWindowKeepsItsShare) {
    const struct {
        std::vector<int> heights;
        std::size_t current;
        int total;
        std::vector<int> shares;
    } cases[] = {
        {{24},       0, 24,  {24}        },
        {{12, 12},   0, 24,  {12, 12}    },
        {{6, 18},    1, 24,  {6, 18}     },
        {{12, 12},   0, 29,  {15, 14}    }, // the rounding goes to the first window
        {{6, 18},    0, 12,  {3, 9}      },
        {{2, 22},    0, 12,  {2, 10}     }, // a window keeps its one text row
        {{2, 2, 20}, 2, 8,   {2, 2, 4}   },
        {{24},       0, 3,   {3}         },
        {{8, 8, 8},  0, 5,   {3, 2, 0}   }, // too many windows: the bottom one goes
        {{8, 8, 8},  2, 5,   {3, 0, 2}   }, // but never the current window
        {{8, 8, 8},  2, 3,   {0, 0, 3}   },
        {{8, 8, 8},  1, 100, {34, 33, 33}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(share_rows(c.heights, c.current, c.total), c.shares)
            << testing::PrintToString(c.heights) << " current " << c.current << " into " << c.total;
    }
}

class Resize : public EditorTest {
protected:
    // The windows are fitted to the row count before the screen images are rebuilt at the new
    // size.
    void resize_to(int rows, int cols) {
        terminal.rows = rows;
        terminal.cols = cols;
        fit_windows(rows);
        resize_screen();
    }
    // The order is that of the list from its head. Each entry is text rows only; the mode line is
    // not counted.
    static std::vector<int> window_rows() {
        std::vector<int> rows;
        for (const Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
            rows.push_back(wp->rows);
        }
        return rows;
    }
};

TEST_F(Resize, WindowsThatNoLongerFitLeaveTheirDotsInTheirBuffers) {
    set_buffer_lines({"one", "two", "three"});
    // Two splits of the single window leave text rows 5, 5 and 11, as asserted below; with their
    // three mode lines that makes 24.
    ASSERT_EQ(split_current_window(FALSE, 1), TRUE);
    ASSERT_EQ(split_current_window(FALSE, 1), TRUE);
    // The bottom window shows another buffer with dot on its second line; the top one is current.
    Window* bottom = editor.window_list->next->next;
    editor.current_window = bottom;
    Buffer* other = lookup_buffer("other", true, 0);
    ASSERT_EQ(switch_buffer(other), TRUE);
    set_buffer_lines({"alpha", "beta"});
    // The header's next is the first line, so this is the second line, "beta", at offset 2. The
    // buffer is expected to hold this same position once the window is gone.
    bottom->dot = {other->header->next()->next(), 2};
    // Making the top window current again lets the bottom one be dropped, since the current window
    // is never the one removed.
    editor.current_window = editor.window_list;
    editor.current_buffer = editor.window_list->buffer;
    ASSERT_EQ(window_rows(), (std::vector<int>{5, 5, 11}));

    // Five rows hold only two windows of at least two rows each. The third window, not current,
    // goes, and the heights come out as 3 and 2, which is text rows 2 and 1.
    resize_to(5, 40);
    EXPECT_EQ(window_rows(), (std::vector<int>{2, 1}));
    EXPECT_EQ(broken_invariant(), "");
    // With its only window gone, the buffer has no windows and takes over the dot that window had.
    EXPECT_EQ(other->window_count, 0);
    EXPECT_EQ(other->dot.line, other->header->next()->next());
    EXPECT_EQ(other->dot.offset, 2);
    EXPECT_EQ(virtual_screen().size(), 5U);
    EXPECT_EQ(virtual_screen()[0].text.size(), 40U);

    // The whole screen is drawn again at the new size.
    update_screen();
    // Rows 0 and 3 show each window's first line; rows 2 and 4 are the two mode lines.
    EXPECT_EQ(terminal.screen().row(0), "one");
    EXPECT_EQ(terminal.screen().row(2).substr(0, 9), "\\xB1\\xB1 ");
    EXPECT_EQ(terminal.screen().row(3), "one");
    EXPECT_EQ(terminal.screen().row(4).substr(0, 9), "\\xB0\\xB0 ");

    // Back at 24 rows, heights 3 and 2 in proportion are 14.4 and 9.6. They come out as 14 and 10,
    // which is text rows 13 and 9, and the dropped window does not come back.
    resize_to(24, 80);
    EXPECT_EQ(window_rows(), (std::vector<int>{13, 9}));
    EXPECT_EQ(broken_invariant(), "");
}

TEST_F(Resize, CurrentWindowStaysWhenItIsTheLastOne) {
    // After one split the second window is made current. Three rows fit only one window of two
    // text rows plus its mode line, so the current window survives, heads the list and starts at
    // row 0.
    ASSERT_EQ(split_current_window(FALSE, 1), TRUE);
    editor.current_window = editor.window_list->next;
    resize_to(3, 20);
    ASSERT_EQ(window_rows(), (std::vector<int>{2}));
    EXPECT_EQ(editor.window_list, editor.current_window);
    EXPECT_EQ(editor.current_window->top_row, 0);
    EXPECT_EQ(broken_invariant(), "");
}

}  // namespace
}  // namespace pelmo::test
