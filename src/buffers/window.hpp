// Windows: choosing, scrolling, splitting, resizing and removing the bands of the screen.
#pragma once

#include <cstddef>
#include <vector>

#include "text/records.hpp"

namespace pelmo {

/// A window other than the current one, splitting the screen first when it holds one window;
/// nullptr when that split fails. The current window stays current.
Window* pop_up_window();

/// Takes a window that goes away, or turns to another buffer, off its buffer; the last window
/// to leave a buffer leaves its dot and mark there.
void leave_buffer(Window* wp);

/// The screen rows (text rows and mode line) of windows of the given heights once the rows for
/// windows number `total`: each keeps its share as far as it can, with one text row at least.
/// Windows that no longer fit get 0, from the bottom up and never the window `current`.
std::vector<int> share_rows(const std::vector<int>& heights, std::size_t current, int total);

/// Shares `rows` screen rows among the windows in proportion to their heights, removing those
/// that no longer fit (never the current one).
void fit_windows(int rows);

int redraw_display(int f, int n);
int clear_and_redraw(int f, int n);
int next_window(int f, int n);
int previous_window(int f, int n);
int move_window_down(int f, int n);
int move_window_up(int f, int n);
int delete_other_windows(int f, int n);
int split_current_window(int f, int n);
int grow_window(int f, int n);
int shrink_window(int f, int n);
int scroll_next_up(int f, int n);
int scroll_next_down(int f, int n);

}  // namespace pelmo
