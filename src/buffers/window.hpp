// Windows: choosing, scrolling, splitting, resizing and removing the bands of the screen.
#pragma once

#include "text/records.hpp"

namespace pelmo {

/// A window other than the current one, splitting the screen first when it holds one window;
/// nullptr when that split fails. The current window stays current.
Window* pop_up_window();

/// Takes a window that goes away, or turns to another buffer, off its buffer; the last window
/// to leave a buffer leaves its dot and mark there.
void leave_buffer(Window* wp);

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
