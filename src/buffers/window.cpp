#include "buffers/window.hpp"

#include <algorithm>
#include <climits>
#include <vector>

#include "display/message.hpp"
#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "edit/motion.hpp"
#include "text/alloc_fault.hpp"
#include "text/records.hpp"

namespace pelmo {

namespace {

Window* current() {
    return editor.current_window;
}

/// `line` moved `n` lines towards the end of its buffer, stopping once the header is reached.
Line* lines_down(Line* line, const Line* header, long long n) {
    for (; n > 0 && line != header; --n) line = line->next();
    return line;
}

/// `line` moved `n` lines towards the start of its buffer, stopping at the first line.
Line* lines_up(Line* line, const Line* header, long long n) {
    for (; n > 0 && line->prev() != header; --n) line = line->prev();
    return line;
}

Window* window_before(const Window* wp) {
    Window* before = editor.window_list;
    while (before != nullptr && before->next != wp) before = before->next;
    return before;
}

void make_current(Window* wp) {
    editor.current_window = wp;
    editor.current_buffer = wp->buffer;
    mark_mode_lines();
}

bool only_one_window() {
    if (editor.window_list->next != nullptr) return false;
    write_message("Only one window");
    return true;
}

/// The window whose rows a resize of the current one takes or gives: the one below, or the one
/// above for the bottom window.
Window* resize_neighbour() {
    return current()->next != nullptr ? current()->next : window_before(current());
}

void mark_resized(Window* a, Window* b) {
    a->redraw |= REDRAW_MODE | REDRAW_HARD;
    b->redraw |= REDRAW_MODE | REDRAW_HARD;
}

/// Moves `rows` screen rows from window `from` to window `to`, its neighbour, keeping the text
/// of both where it stands on the screen.
int move_rows(Window* to, Window* from, int rows) {
    if (from->rows <= rows) {
        write_message("Impossible change");
        return FALSE;
    }
    if (from == to->next) {
        from->top_line = lines_down(from->top_line, from->buffer->header, rows);
        from->top_row += rows;
    } else {
        to->top_line = lines_up(to->top_line, to->buffer->header, rows);
        to->top_row -= rows;
    }
    to->rows += rows;
    from->rows -= rows;
    mark_resized(to, from);
    return TRUE;
}

/// A window that goes away: off its buffer and freed. Its neighbours fill its rows.
void remove_window(Window* wp) {
    leave_buffer(wp);
    delete wp;
}

constexpr int MIN_WINDOW_HEIGHT = 2;  // one text row and the mode line

/// Gives each window its new place, removing those that got no rows.
void tile_windows(const std::vector<int>& heights) {
    Window** link = &editor.window_list;
    int top_row = 0;
    std::size_t i = 0;
    for (Window* wp = editor.window_list; wp != nullptr; ++i) {
        Window* next = wp->next;
        if (heights[i] == 0) {
            *link = next;
            remove_window(wp);
        } else {
            wp->top_row = top_row;
            wp->rows = heights[i] - 1;
            wp->redraw |= REDRAW_HARD | REDRAW_MODE;
            top_row += heights[i];
            link = &wp->next;
        }
        wp = next;
    }
}

}  // namespace

void leave_buffer(Window* wp) {
    Buffer* bp = wp->buffer;
    if (--bp->window_count != 0) return;
    bp->dot = wp->dot;
    bp->mark = wp->mark;
}

Window* pop_up_window() {
    if (editor.window_list->next == nullptr && split_current_window(FALSE, 0) != TRUE) {
        return nullptr;
    }
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp != current()) return wp;
    }
    return nullptr;
}

int redraw_display(int f, int n) {
    if (!f) n = 0;
    // A row number beyond a window's height means its edge, whatever its size.
    current()->force_row = std::clamp(n, -128, 127);
    current()->redraw |= REDRAW_FORCE;
    return TRUE;
}

int clear_and_redraw(int f, int) {
    if (!f) {
        editor.screen_garbled = true;
        return TRUE;
    }
    current()->force_row = 0;
    current()->redraw |= REDRAW_FORCE;
    return TRUE;
}

int next_window(int, int) {
    make_current(current()->next != nullptr ? current()->next : editor.window_list);
    return TRUE;
}

int previous_window(int, int) {
    Window* before = window_before(current());
    if (before == nullptr) {
        before = editor.window_list;
        while (before->next != nullptr) before = before->next;
    }
    make_current(before);
    return TRUE;
}

int move_window_up(int, int n) {
    Window* wp = current();
    const Line* header = wp->buffer->header;
    wp->top_line = n >= 0 ? lines_up(wp->top_line, header, n)
                          : lines_down(wp->top_line, header, -static_cast<long long>(n));
    wp->redraw |= REDRAW_HARD;
    const Line* line = wp->top_line;
    for (int i = 0; i < wp->rows; ++i) {
        if (line == wp->dot.line) return TRUE;
        if (line == header) break;
        line = line->next();
    }
    wp->dot = {lines_down(wp->top_line, header, wp->rows / 2), 0};
    return TRUE;
}

int move_window_down(int f, int n) {
    return move_window_up(f, n == INT_MIN ? INT_MAX : -n);
}

int delete_other_windows(int, int) {
    Window* wp = current();
    for (Window* other = editor.window_list; other != nullptr;) {
        Window* next = other->next;
        if (other != wp) remove_window(other);
        other = next;
    }
    editor.window_list = wp;
    wp->next = nullptr;
    // The text stays on the screen rows where it was; the lines before it fill the rows above.
    wp->top_line = lines_up(wp->top_line, wp->buffer->header, wp->top_row);
    wp->top_row = 0;
    wp->rows = term().rows - 1;
    wp->redraw |= REDRAW_MODE | REDRAW_HARD;
    return TRUE;
}

int split_current_window(int, int) {
    Window* wp = current();
    if (wp->rows < 3) {
        write_message("Cannot split a %d line window", wp->rows);
        return FALSE;
    }
    auto* fresh = new_record<Window>(AllocationSite::WINDOW);
    if (fresh == nullptr) {
        write_message("Cannot allocate WINDOW block");
        return FALSE;
    }
    ++wp->buffer->window_count;
    fresh->buffer = wp->buffer;
    fresh->dot = wp->dot;
    fresh->mark = wp->mark;

    const int upper = (wp->rows - 1) / 2;
    const int lower = wp->rows - 1 - upper;
    const Line* header = wp->buffer->header;
    int dot_row = 0;
    for (const Line* line = wp->top_line; line != wp->dot.line && dot_row < wp->rows;) {
        line = line->next();
        ++dot_row;
    }
    Line* top = wp->top_line;
    if (dot_row <= upper) {
        // The dot stays in the upper part, which is the current window.
        fresh->next = wp->next;
        wp->next = fresh;
        fresh->top_row = wp->top_row + upper + 1;
        fresh->rows = lower;
        wp->rows = upper;
        if (dot_row == upper) top = lines_down(top, header, 1);
    } else {
        Window* before = window_before(wp);
        fresh->next = wp;
        if (before == nullptr) {
            editor.window_list = fresh;
        } else {
            before->next = fresh;
        }
        fresh->top_row = wp->top_row;
        fresh->rows = upper;
        wp->top_row += upper + 1;
        wp->rows = lower;
        top = lines_down(top, header, upper + 1);
    }
    wp->top_line = top;
    fresh->top_line = top;
    mark_resized(wp, fresh);
    return TRUE;
}

int grow_window(int f, int n) {
    if (n < 0) return shrink_window(f, -n);
    if (only_one_window()) return FALSE;
    return move_rows(current(), resize_neighbour(), n);
}

int shrink_window(int f, int n) {
    if (n < 0) return grow_window(f, -n);
    if (only_one_window()) return FALSE;
    return move_rows(resize_neighbour(), current(), n);
}

int scroll_next_up(int f, int n) {
    next_window(FALSE, 1);
    previous_page(f, n);
    return previous_window(FALSE, 1);
}

int scroll_next_down(int f, int n) {
    next_window(FALSE, 1);
    next_page(f, n);
    return previous_window(FALSE, 1);
}

std::vector<int> share_rows(const std::vector<int>& heights, std::size_t current, int total) {
    const std::size_t count = heights.size();
    std::vector<int> shares(count, 0);
    std::vector<bool> kept(count, true);
    std::size_t kept_count = count;
    for (std::size_t i = count;
         i-- > 0 && static_cast<int>(kept_count) * MIN_WINDOW_HEIGHT > total;) {
        if (i == current) continue;
        kept[i] = false;
        --kept_count;
    }
    long long old_total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (kept[i]) old_total += heights[i];
    }
    old_total = std::max(old_total, 1LL);  // no rows at all: each window gets the minimum
    int given = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!kept[i]) continue;
        shares[i] =
            std::max(MIN_WINDOW_HEIGHT,
                     static_cast<int>(heights[i] * static_cast<long long>(total) / old_total));
        given += shares[i];
    }
    // The minimum of the small windows is paid by the biggest, the rounding by the windows that
    // lost most to it.
    while (given > total) {
        std::size_t biggest = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (shares[i] >= shares[biggest]) biggest = i;
        }
        --shares[biggest];
        --given;
    }
    while (given < total) {
        std::size_t poorest = count;
        long long most_lost = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (!kept[i]) continue;
            const long long lost =
                heights[i] * static_cast<long long>(total) - shares[i] * old_total;
            if (poorest == count || lost > most_lost) {
                poorest = i;
                most_lost = lost;
            }
        }
        ++shares[poorest];
        ++given;
    }
    return shares;
}

void fit_windows(int rows) {
    std::vector<int> heights;
    std::size_t current_index = 0;
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp == editor.current_window) current_index = heights.size();
        heights.push_back(wp->rows + 1);
    }
    tile_windows(share_rows(heights, current_index, rows));
}

}  // namespace pelmo
