// The screen update: keeps the terminal equal to what the windows show. Commands only set
// redraw flags; the update draws the flagged rows into the virtual screen and sends the terminal
// only what differs from the physical screen, giving way at once to a waiting key.
#pragma once

#include <cstdint>
#include <vector>

#include "display/cells.hpp"
#include "text/session_state.hpp"

namespace pelmo {

inline constexpr std::uint16_t ROW_CHANGED = 0x0001;
inline constexpr std::uint16_t ROW_EXTENDED = 0x0002;

struct ScreenRow {
    std::uint16_t flags = 0;
    std::vector<Cell> text;  // a cell a column
};

/// Where the terminal's cursor is known to stand; every writer to the terminal keeps it true.
/// At first a place no screen has, so that the first move is always sent.
struct TermCursor {
    int row = 1000;
    int col = 1000;
};
extern SessionState<TermCursor> term_cursor;

/// Opens the terminal and makes the screen images; false without memory for them.
bool open_screen();
void close_screen();
/// Follows a new terminal size, once the windows fit it: remakes the screen images and asks for
/// a complete redraw; false without memory for the images.
bool resize_screen();
void update_screen();
/// Runs `hook` at each update that goes ahead, before it sends anything: what the screen comes to
/// show is first handed to whoever keeps it elsewhere. nullptr for none.
void set_before_update(void (*hook)());
void move_cursor(int row, int col);
void mark_mode_lines();

/// Sends the row's differences from the physical screen; exposed for tests of the output cost.
void update_row(int row);

/// The screen images, for tests that look at what the update drew.
std::vector<ScreenRow>& virtual_screen();
std::vector<ScreenRow>& physical_screen();

}  // namespace pelmo
