/*
 * Motion commands for the current window's dot: by characters, lines and pages, to a line number,
 * to either end of the buffer, and to and from the mark. Vertical moves share a goal column.
 * take_goal_column records it only on the first of a run of commands flagged CMD_VERTICAL, and
 * offset_for_goal places the dot at that column on each line reached. The header line stands after
 * the last line and is a valid dot position: end_of_file and forward motion can reach it, while
 * backward motion stops at the first line.
 */
#include "edit/motion.hpp"

#include <algorithm>

#include "display/message.hpp"
#include "display/screen.hpp"
#include "text/characters.hpp"
#include "text/line_index.hpp"
#include "text/records.hpp"

namespace pelmo {

namespace {

Window* current() {
    return editor.current_window;
}
Line* header() {
    return editor.current_buffer->header;
}

/// The offset at which the dot lands on `line` for the goal column: the last position whose
/// column does not exceed the goal, or the end of a shorter line.
int offset_for_goal(const Line* line) {
    const unsigned char* text = line->text();
    int col = 0;
    int offset = 0;
    while (offset < line->used) {
        int end = offset;
        const int next = column_after_char(col, text, line->used, end);
        // A character that would end past the goal is not passed. For example, with goal 5, a
        // character spanning columns 4 to 6 leaves the dot before it at column 4.
        if (next > editor.goal_column) break;
        col = next;
        offset = end;
    }
    return offset;
}

void take_goal_column() {
    // Later vertical commands keep the first goal, so the dot returns to its column after passing
    // short lines.
    if ((editor.last_flags & CMD_VERTICAL) == 0) editor.goal_column = editor.cursor_col;
    editor.this_flags |= CMD_VERTICAL;
}

void move_dot_to_line(Line* line) {
    Window* wp = current();
    wp->dot = {line, offset_for_goal(line)};
    wp->redraw |= REDRAW_MOVE;
}

/// Lines in a page: without an argument a window less two lines, so that two stay in view.
long long page_lines(int f, int n) {
    const int rows = current()->rows;
    // With one- or two-row windows, a page is still one line.
    if (!f) return std::max(rows - 2, 1);
    // With an argument, a page is n whole windows: n 2 on a 20-row window is 40 lines.
    return static_cast<long long>(n) * rows;
}

void show_page_from(Line* line) {
    Window* wp = current();
    wp->top_line = line;
    // The dot goes to the start of the new top line.
    wp->dot = {line, 0};
    wp->redraw |= REDRAW_HARD;
}

}  // namespace

int beginning_of_line(int, int) {
    current()->dot.offset = 0;
    return TRUE;
}

int end_of_line(int, int) {
    current()->dot.offset = current()->dot.line->used;
    return TRUE;
}

int backward_character(int f, int n) {
    if (n < 0) return forward_character(f, -n);
    Window* wp = current();
    for (; n > 0; --n) {
        if (wp->dot.offset > 0) {
            wp->dot.offset = char_start_before(wp->dot.line->text(), wp->dot.offset);
            continue;
        }
        // From a line start, the dot goes to the end of the previous line, the line end counting
        // as one character. At the first line it fails, keeping the steps already made.
        Line* prev = wp->dot.line->prev();
        if (prev == header()) return FALSE;
        wp->dot = {prev, prev->used};
        wp->redraw |= REDRAW_MOVE;
    }
    return TRUE;
}

int forward_character(int f, int n) {
    if (n < 0) return backward_character(f, -n);
    Window* wp = current();
    for (; n > 0; --n) {
        const Line* line = wp->dot.line;
        if (wp->dot.offset < line->used) {
            wp->dot.offset += char_at(line->text(), line->used, wp->dot.offset).length;
            continue;
        }
        // From the end of the last line the dot steps onto the header; it fails only when it is
        // already there.
        if (wp->dot.line == header()) return FALSE;
        wp->dot = {wp->dot.line->next(), 0};
        wp->redraw |= REDRAW_MOVE;
    }
    return TRUE;
}

int goto_line(int, int n) {
    if (n < 1) return FALSE;
    take_goal_column();
    // Line numbers start at 1, while index_line_numbered counts from 0.
    move_dot_to_line(index_line_numbered(header(), n - 1));
    return TRUE;
}

int beginning_of_file(int, int) {
    current()->dot = {header()->next(), 0};
    current()->redraw |= REDRAW_HARD;
    return TRUE;
}

int end_of_file(int, int) {
    current()->dot = {header(), 0};
    current()->redraw |= REDRAW_HARD;
    return TRUE;
}

int next_line(int f, int n) {
    if (n < 0) return previous_line(f, -n);
    take_goal_column();
    Line* line = current()->dot.line;
    // Going down stops at the header, so a large n lands past the last line.
    for (; n > 0 && line != header(); --n) line = line->next();
    move_dot_to_line(line);
    return TRUE;
}

int previous_line(int f, int n) {
    if (n < 0) return next_line(f, -n);
    take_goal_column();
    Line* line = current()->dot.line;
    for (; n > 0 && line->prev() != header(); --n) line = line->prev();
    move_dot_to_line(line);
    return TRUE;
}

int next_page(int f, int n) {
    // Only an explicit negative argument reverses; without an argument, n plays no part.
    if (f && n < 0) return previous_page(f, -n);
    Line* line = current()->top_line;
    // Pages move from the window's top line, not from the dot.
    for (long long count = page_lines(f, n); count > 0 && line != header(); --count) {
        line = line->next();
    }
    show_page_from(line);
    return TRUE;
}

int previous_page(int f, int n) {
    if (f && n < 0) return next_page(f, -n);
    Line* line = current()->top_line;
    for (long long count = page_lines(f, n); count > 0 && line->prev() != header(); --count) {
        line = line->prev();
    }
    show_page_from(line);
    return TRUE;
}

int set_mark(int, int) {
    current()->mark = current()->dot;
    write_message("[Mark set]");
    return TRUE;
}

int exchange_point_and_mark(int, int) {
    Window* wp = current();
    // A window whose mark was never set has a null mark line.
    if (wp->mark.line == nullptr) {
        write_message("No mark in this window");
        return FALSE;
    }
    std::swap(wp->dot.line, wp->mark.line);
    std::swap(wp->dot.offset, wp->mark.offset);
    wp->redraw |= REDRAW_MOVE;
    return TRUE;
}

}  // namespace pelmo
