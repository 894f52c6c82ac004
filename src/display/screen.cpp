#include "display/screen.hpp"

#include <algorithm>
#include <new>

#include "display/message.hpp"
#include "display/terminal.hpp"
#include "text/records.hpp"
#include "text/session_state.hpp"

namespace pelmo {

SessionState<TermCursor> term_cursor;

namespace {

/// The virtual screen, which the update draws, and the physical one, which the terminal shows.
struct ScreenImages {
    std::vector<ScreenRow> vscreen;
    std::vector<ScreenRow> pscreen;
    int write_row = 0;
    int write_col = 0;  // negative while the part of a shifted line left of the screen is passed
    int line_shift = 0;
};

SessionState<ScreenImages> screen;

constexpr unsigned char FILL_CURRENT = 0xB1;  // the PC's medium shade
constexpr unsigned char FILL_OTHER = 0xB0;    // light shade

void screen_goto(int row, int col) {
    screen->write_row = row;
    screen->write_col = col;
}

/// Writes one character at the write position; a shifted line keeps its tab stops where they
/// fall in the unshifted line and passes over what lies left of the screen.
void screen_put_char(int c, bool shifted) {
    const int cols = term().cols;
    std::vector<unsigned char>& text =
        screen->vscreen[static_cast<std::size_t>(screen->write_row)].text;
    if (screen->write_col >= cols) {
        text[static_cast<std::size_t>(cols - 1)] = '$';
        return;
    }
    if (c == '\t') {
        const int shift = shifted ? screen->line_shift : 0;
        do {
            screen_put_char(' ', shifted);
        } while (screen->write_col < cols && (screen->write_col + shift) % 8 != 0);
        return;
    }
    if (c < 32 || c == 127) {
        screen_put_char('^', shifted);
        screen_put_char(c ^ 64, shifted);
        return;
    }
    if (screen->write_col >= 0)
        text[static_cast<std::size_t>(screen->write_col)] = static_cast<unsigned char>(c);
    ++screen->write_col;
}

void screen_put(int c) {
    screen_put_char(c, false);
}

void screen_clear_rest() {
    std::vector<unsigned char>& text =
        screen->vscreen[static_cast<std::size_t>(screen->write_row)].text;
    for (int k = screen->write_col; k < term().cols; ++k) text[static_cast<std::size_t>(k)] = ' ';
    screen->write_col = term().cols;
}

/// Draws a line from the write position. Once past the right edge every further character
/// would only set the '$' in the last column, so the rest of a long line is not walked.
void draw_text(const Line* line, bool shifted) {
    const unsigned char* text = line->text();
    for (int i = 0; i < line->used; ++i) {
        if (screen->write_col >= term().cols) {
            screen_put_char(text[i], shifted);
            break;
        }
        screen_put_char(text[i], shifted);
    }
    screen_clear_rest();
}

ScreenRow& vrow(int row) {
    return screen->vscreen[static_cast<std::size_t>(row)];
}

/// Draws a window row from a line, or empty when it lies at or below the buffer's header.
void draw_row(int row, const Line* line, const Line* header) {
    vrow(row).flags |= ROW_CHANGED;
    screen_goto(row, 0);
    if (line == header) {
        screen_clear_rest();
    } else {
        draw_text(line, false);
    }
}

/// The number of lines from `from` down to `to`, looking no further than `limit` lines.
int lines_between(const Line* from, const Line* to, int limit) {
    int count = 0;
    while (from != to && count < limit) {
        from = from->next();
        ++count;
    }
    return count;
}

bool dot_is_visible(const Window* wp) {
    const Line* line = wp->top_line;
    const Line* header = wp->buffer->header;
    for (int i = 0; i < wp->rows; ++i) {
        if (line == wp->dot.line) return true;
        if (line == header) return false;
        line = line->next();
    }
    return false;
}

void reframe(Window* wp) {
    int target = 0;
    if (wp->force_row > 0) {
        target = std::min(wp->force_row - 1, wp->rows - 1);
    } else if (wp->force_row < 0) {
        target = std::max(wp->rows + wp->force_row, 0);
    } else {
        target = wp->rows / 2;
    }
    Line* line = wp->dot.line;
    const Line* header = wp->buffer->header;
    for (int i = 0; i < target && line->prev() != header; ++i) line = line->prev();
    wp->top_line = line;
    wp->redraw |= REDRAW_HARD;
}

void put_mode_text(const char* text, int& count) {
    for (const char* p = text; *p != '\0'; ++p, ++count) screen_put(static_cast<unsigned char>(*p));
}

void draw_mode_line(const Window* wp) {
    const int row = wp->top_row + wp->rows;
    const Buffer* bp = wp->buffer;
    const unsigned char fill = wp == editor.current_window ? FILL_CURRENT : FILL_OTHER;
    const char fill_text[] = {static_cast<char>(fill), '\0'};
    const char fill_pair[] = {static_cast<char>(fill), static_cast<char>(fill), '\0'};
    vrow(row).flags |= ROW_CHANGED;
    screen_goto(row, 0);
    int count = 0;
    put_mode_text(fill_text, count);
    put_mode_text((bp->flags & BUF_CHANGED) != 0 ? "*" : fill_text, count);
    put_mode_text(" PELMO " PELMO_VERSION " (", count);
    bool first = true;
    for (int i = 0; i < MODE_COUNT; ++i) {
        if ((bp->modes & (1 << i)) == 0) continue;
        if (!first) put_mode_text(" ", count);
        put_mode_text(MODE_NAMES[i], count);
        first = false;
    }
    put_mode_text(") ", count);
    put_mode_text(fill_pair, count);
    put_mode_text(" ", count);
    put_mode_text(bp->name, count);
    put_mode_text(" ", count);
    put_mode_text(fill_pair, count);
    if (bp->file_name[0] != '\0') {
        put_mode_text(" File: ", count);
        put_mode_text(bp->file_name, count);
        put_mode_text(" ", count);
    }
    while (count < term().cols) put_mode_text(fill_text, count);
}

void update_window(Window* wp) {
    if ((wp->redraw & REDRAW_FORCE) != 0 || !dot_is_visible(wp)) reframe(wp);
    const std::uint8_t text_flags = wp->redraw & static_cast<std::uint8_t>(~REDRAW_MODE);
    const Line* header = wp->buffer->header;
    if (text_flags == REDRAW_EDIT) {
        const int row = wp->top_row + lines_between(wp->top_line, wp->dot.line, wp->rows - 1);
        draw_row(row, wp->dot.line, header);
    } else if ((text_flags & (REDRAW_EDIT | REDRAW_HARD)) != 0) {
        const Line* line = wp->top_line;
        for (int i = 0; i < wp->rows; ++i) {
            draw_row(wp->top_row + i, line, header);
            if (line != header) line = line->next();
        }
    }
    if ((wp->redraw & REDRAW_MODE) != 0) draw_mode_line(wp);
    wp->redraw = 0;
    wp->force_row = 0;
}

/// The shift step. On a screen narrower than margin plus scroll size a full step would put the
/// cursor past the right edge, so there the step is what the screen has room for.
int shift_step() {
    const Terminal& t = term();
    return std::min(t.scroll_size, t.cols - t.margin);
}

void draw_shifted_line() {
    const Terminal& t = term();
    const int r = t.margin + (editor.cursor_col - t.cols) % shift_step();
    screen->line_shift = editor.cursor_col - r + 1;
    ScreenRow& row = vrow(editor.cursor_row);
    row.flags |= ROW_CHANGED | ROW_EXTENDED;
    screen_goto(editor.cursor_row, -screen->line_shift);
    draw_text(editor.current_window->dot.line, true);
    row.text[0] = '$';
}

void unshift_rows(bool shifted) {
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        const Line* line = wp->top_line;
        const Line* header = wp->buffer->header;
        for (int i = 0; i < wp->rows; ++i) {
            const int row = wp->top_row + i;
            const bool is_shifted_row =
                shifted && wp == editor.current_window && line == wp->dot.line;
            if ((vrow(row).flags & ROW_EXTENDED) != 0 && !is_shifted_row) {
                draw_row(row, line, header);
                vrow(row).flags &= static_cast<std::uint16_t>(~ROW_EXTENDED);
            }
            if (line != header) line = line->next();
        }
    }
}

void redraw_completely() {
    for (std::size_t row = 0; row < screen->vscreen.size(); ++row) {
        screen->vscreen[row].flags |= ROW_CHANGED;
        std::fill(screen->pscreen[row].text.begin(), screen->pscreen[row].text.end(), ' ');
    }
    move_cursor(0, 0);
    term().erase_eop();
    editor.message_present = false;
    editor.screen_garbled = false;
}

std::vector<ScreenRow> make_image(int rows, int cols) {
    std::vector<ScreenRow> image(static_cast<std::size_t>(rows));
    for (ScreenRow& row : image) row.text.assign(static_cast<std::size_t>(cols), ' ');
    return image;
}

bool make_images() {
    try {
        screen->vscreen = make_image(term().rows, term().cols);
        screen->pscreen = make_image(term().rows, term().cols);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

bool open_screen() {
    term().open();
    return make_images();
}

bool resize_screen() {
    screen->line_shift = 0;
    // The terminal may have put its cursor anywhere.
    term_cursor->row = term_cursor->col = 1000;
    editor.screen_garbled = true;
    return make_images();
}

void close_screen() {
    erase_message();
    move_cursor(term().rows, 0);
    term().close();
}

void move_cursor(int row, int col) {
    if (row == term_cursor->row && col == term_cursor->col) return;
    term_cursor->row = row;
    term_cursor->col = col;
    term().move(row, col);
}

void mark_mode_lines() {
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) wp->redraw |= REDRAW_MODE;
}

void update_row(int row) {
    std::vector<unsigned char>& v = screen->vscreen[static_cast<std::size_t>(row)].text;
    std::vector<unsigned char>& p = screen->pscreen[static_cast<std::size_t>(row)].text;
    const int cols = term().cols;
    int a = 0;
    while (a < cols && v[static_cast<std::size_t>(a)] == p[static_cast<std::size_t>(a)]) ++a;
    if (a == cols) return;
    int b = cols;
    while (v[static_cast<std::size_t>(b - 1)] == p[static_cast<std::size_t>(b - 1)]) --b;
    bool tail_blank = true;
    for (int k = b; k < cols; ++k) {
        if (v[static_cast<std::size_t>(k)] != ' ') tail_blank = false;
    }
    int e = b;
    if (tail_blank) {
        while (e > a && v[static_cast<std::size_t>(e - 1)] == ' ') --e;
        if (b - e <= 3) e = b;
    }
    move_cursor(row, a);
    for (int k = a; k < e; ++k) {
        term().put_char(v[static_cast<std::size_t>(k)]);
        ++term_cursor->col;
        p[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(k)];
    }
    // Without automatic wrap the cursor stays on the last column once it has written there.
    term_cursor->col = std::min(term_cursor->col, cols - 1);
    if (e < b) {
        term().erase_eol();
        for (int k = e; k < b; ++k) p[static_cast<std::size_t>(k)] = ' ';
    }
}

void update_screen() {
    if (term().type_ahead()) return;
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp->redraw != 0) update_window(wp);
    }

    Window* current = editor.current_window;
    editor.cursor_row =
        current->top_row + lines_between(current->top_line, current->dot.line, current->rows - 1);
    editor.cursor_col = display_column(current->dot.line->text(), current->dot.offset);

    const bool shifted = editor.cursor_col >= term().cols - 1;
    if (shifted) {
        draw_shifted_line();
    } else {
        screen->line_shift = 0;
    }
    unshift_rows(shifted);
    if (editor.screen_garbled) redraw_completely();

    // Type-ahead was looked for as the pass began, so the first row goes out without asking
    // again: one system call less for the usual key that changes a single row.
    bool first_row = true;
    for (int row = 0; row < term().rows; ++row) {
        if ((vrow(row).flags & ROW_CHANGED) == 0) continue;
        if (!first_row && term().type_ahead()) return;
        first_row = false;
        vrow(row).flags &= static_cast<std::uint16_t>(~ROW_CHANGED);
        update_row(row);
    }
    move_cursor(editor.cursor_row, editor.cursor_col - screen->line_shift);
    term().flush();
}

std::vector<ScreenRow>& virtual_screen() {
    return screen->vscreen;
}
std::vector<ScreenRow>& physical_screen() {
    return screen->pscreen;
}

}  // namespace pelmo
