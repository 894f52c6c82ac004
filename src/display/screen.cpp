#include "display/screen.hpp"

#include <algorithm>
#include <cstring>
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
    Cell* write_cells = nullptr;  // the cells of the write row
    int line_shift = 0;
};

SessionState<ScreenImages> screen;

constexpr unsigned char FILL_CURRENT = 0xB1;  // the PC's medium shade
constexpr unsigned char FILL_OTHER = 0xB0;    // light shade

void screen_goto(int row, int col) {
    screen->write_row = row;
    screen->write_col = col;
    screen->write_cells = screen->vscreen[static_cast<std::size_t>(row)].text.data();
}

/// Puts a cell in a column, taking the rest of a wide character it covers half of with it.
void put_over(Cell* cells, int col, Cell cell) {
    if (cells[col + 1] == WIDE_RIGHT) cells[col + 1] = ' ';
    cells[col] = cell;
}

/// Marks the last column of the write row as cut: what follows there does not fit. The write
/// position moves past the edge, where nothing joins what was written.
void cut_at_edge() {
    const int last = term().cols - 1;
    Cell* cells = screen->write_cells;
    // Once written, the last column may hold the right half of a wide character.
    if (screen->write_col > last && cells[last] == WIDE_RIGHT) cells[last - 1] = ' ';
    cells[last] = '$';
    screen->write_col = last + 2;
}

/// Writes a cell of one column at the write position; left of a shifted line's edge nothing is
/// written.
void put_narrow(Cell cell) {
    const int col = screen->write_col;
    if (col >= term().cols) {
        cut_at_edge();
        return;
    }
    if (col >= 0) screen->write_cells[col] = cell;
    ++screen->write_col;
}

/// Writes a wide character whole, or '$' at the edge when it does not fit before it. One cut by
/// a shifted line's left edge leaves its right half blank, where the line's '$' goes.
void put_wide(Cell cell) {
    const int col = screen->write_col;
    if (col + 2 > term().cols) {
        cut_at_edge();
        return;
    }
    Cell* cells = screen->write_cells;
    if (col >= 0) {
        cells[col] = cell;
        cells[col + 1] = WIDE_RIGHT;
    } else if (col == -1) {
        cells[0] = ' ';
    }
    screen->write_col += 2;
}

/// Joins a combining mark to the cell written last, unless that lies outside the screen.
void join_last(const Utf8Char& mark) {
    int col = screen->write_col - 1;
    if (col < 0 || col >= term().cols) return;
    Cell* cells = screen->write_cells;
    if (cells[col] == WIDE_RIGHT) --col;
    unsigned char bytes[4];
    const int length = encode_utf8(mark.code, bytes);
    cells[col] = join_mark(
        cells[col], {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)});
}

/// Writes a character other than a printable ASCII one. A shifted line keeps its tab stops where
/// they fall in the unshifted line.
void put_shown(const ShownChar& shown, int shift) {
    if (shown.form == CharForm::TAB) {
        const int end =
            std::min(column_after(screen->write_col + shift, shown) - shift, term().cols);
        do {
            put_narrow(' ');
        } while (screen->write_col < end);
        return;
    }
    if (shown.form == CharForm::TEXT && shown.width != 1) {
        if (shown.width == 0) {
            join_last(shown.ch);
        } else {
            put_wide(shown.ch.code);
        }
        return;
    }
    Cell cells[MOST_CELLS];
    shown_cells(shown, cells);
    for (int k = 0; k < shown.width; ++k) put_narrow(cells[k]);
}

/// Draws text from the write position, a shifted line's by its own columns. Once past the right
/// edge the '$' there is all that shows, so the rest of a long text is not walked.
void draw_chars(const unsigned char* text, int used, int shift) {
    const int cols = term().cols;
    Cell* cells = screen->write_cells;
    for (int i = 0; i < used && screen->write_col <= cols;) {
        // Printable ASCII, most of any text, goes straight into its cells.
        int col = screen->write_col;
        while (i < used && col >= 0 && col < cols && text[i] >= 0x20 && text[i] < 0x7F)
            cells[col++] = text[i++];
        screen->write_col = col;
        if (i == used) break;
        const unsigned char c = text[i];
        if (c >= 0x20 && c < 0x7F) {
            put_narrow(c);
            ++i;
            continue;
        }
        const ShownChar shown = shown_char(text, used, i, col + shift);
        put_shown(shown, shift);
        i += shown.ch.length;
    }
}

void screen_clear_rest() {
    Cell* cells = screen->write_cells;
    for (int k = std::max(screen->write_col, 0); k < term().cols; ++k) cells[k] = ' ';
    screen->write_col = term().cols;
}

void draw_text(const Line* line, bool shifted) {
    draw_chars(line->text(), line->used, shifted ? screen->line_shift : 0);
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

void put_mode_text(const char* text) {
    draw_chars(reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)),
               0);
}

void draw_mode_line(const Window* wp) {
    const int row = wp->top_row + wp->rows;
    const Buffer* bp = wp->buffer;
    const Cell fill = byte_cell(wp == editor.current_window ? FILL_CURRENT : FILL_OTHER);
    vrow(row).flags |= ROW_CHANGED;
    screen_goto(row, 0);
    put_narrow(fill);
    if ((bp->flags & BUF_CHANGED) != 0) {
        put_narrow('*');
    } else {
        put_narrow(fill);
    }
    put_mode_text(" PELMO " PELMO_VERSION " (");
    bool first = true;
    for (int i = 0; i < MODE_COUNT; ++i) {
        if ((bp->modes & (1 << i)) == 0) continue;
        if (!first) put_mode_text(" ");
        put_mode_text(MODE_NAMES[i]);
        first = false;
    }
    put_mode_text(") ");
    put_narrow(fill);
    put_narrow(fill);
    put_mode_text(" ");
    put_mode_text(bp->name);
    put_mode_text(" ");
    put_narrow(fill);
    put_narrow(fill);
    if (bp->file_name[0] != '\0') {
        put_mode_text(" File: ");
        put_mode_text(bp->file_name);
        put_mode_text(" ");
    }
    while (screen->write_col < term().cols) put_narrow(fill);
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

/// The columns of the character at the dot that must show before the last column, which is
/// kept for the '$' of a longer line: a wide character's two, else one.
int dot_char_width(const Window* wp) {
    const Line* line = wp->dot.line;
    const int offset = wp->dot.offset;
    if (offset == line->used || line->text()[offset] < 0x80) return 1;
    const ShownChar shown = shown_char(line->text(), line->used, offset, editor.cursor_col);
    return shown.form == CharForm::TEXT && shown.width == 2 ? 2 : 1;
}

void draw_shifted_line() {
    const Terminal& t = term();
    const int r = t.margin + (editor.cursor_col - t.cols) % shift_step();
    screen->line_shift = editor.cursor_col - r + 1;
    ScreenRow& row = vrow(editor.cursor_row);
    row.flags |= ROW_CHANGED | ROW_EXTENDED;
    screen_goto(editor.cursor_row, -screen->line_shift);
    draw_text(editor.current_window->dot.line, true);
    put_over(row.text.data(), 0, '$');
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

namespace {

/// Sends the cells from `a` up to `e`, which split no wide character of either image.
void send_cells(int row, int a, int e) {
    std::vector<Cell>& v = screen->vscreen[static_cast<std::size_t>(row)].text;
    std::vector<Cell>& p = screen->pscreen[static_cast<std::size_t>(row)].text;
    move_cursor(row, a);
    for (int k = a; k < e; ++k) {
        const Cell cell = v[static_cast<std::size_t>(k)];
        if (cell != WIDE_RIGHT) term().put_cell(cell);
        p[static_cast<std::size_t>(k)] = cell;
    }
    term_cursor->col += e - a;
    // Without automatic wrap the cursor stays on the last column once it has written there;
    // where a wide character ends there, terminals differ, so the next move is always sent.
    const int cols = term().cols;
    if (term_cursor->col >= cols && e >= 2 && v[static_cast<std::size_t>(e - 1)] == WIDE_RIGHT) {
        term_cursor->row = term_cursor->col = 1000;
    } else {
        term_cursor->col = std::min(term_cursor->col, cols - 1);
    }
}

}  // namespace

void update_row(int row) {
    const std::vector<Cell>& v = screen->vscreen[static_cast<std::size_t>(row)].text;
    std::vector<Cell>& p = screen->pscreen[static_cast<std::size_t>(row)].text;
    const int cols = term().cols;
    const auto [v_at, p_at] = std::mismatch(v.begin(), v.end(), p.begin());
    if (v_at == v.end()) return;
    const auto a = static_cast<int>(v_at - v.begin());
    int b = cols;
    while (v[static_cast<std::size_t>(b - 1)] == p[static_cast<std::size_t>(b - 1)]) --b;
    // A run ends on whole characters: a wide character that differs only in its left cell goes
    // with its right half. (Both images hold whole characters, so where the cells before `a`
    // are the same, no character of either is split at `a`.)
    while (b < cols && v[static_cast<std::size_t>(b)] == WIDE_RIGHT) ++b;
    bool tail_blank = true;
    for (int k = b; k < cols; ++k) {
        if (v[static_cast<std::size_t>(k)] != ' ') tail_blank = false;
    }
    int e = b;
    if (tail_blank) {
        while (e > a && v[static_cast<std::size_t>(e - 1)] == ' ') --e;
        if (b - e <= 3) e = b;
    }
    send_cells(row, a, e);
    if (e < b) {
        term().erase_eol();
        for (int k = e; k < b; ++k) p[static_cast<std::size_t>(k)] = ' ';
    }
}

namespace {
void (*before_update)() = nullptr;
}  // namespace

void set_before_update(void (*hook)()) {
    before_update = hook;
}

void update_screen() {
    if (term().type_ahead()) return;
    if (before_update != nullptr) before_update();
    if (forget_clusters()) {
        for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next)
            wp->redraw |= REDRAW_HARD | REDRAW_MODE;
        editor.screen_garbled = true;
    }
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp->redraw != 0) update_window(wp);
    }

    Window* current = editor.current_window;
    editor.cursor_row =
        current->top_row + lines_between(current->top_line, current->dot.line, current->rows - 1);
    editor.cursor_col = display_column(current->dot.line->text(), current->dot.offset);

    const bool shifted = editor.cursor_col + dot_char_width(current) > term().cols - 1;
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
