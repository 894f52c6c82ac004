/*
 * Checks the editor's global state after a command and describes the first fault found. Each check
 * returns an empty text when everything holds, or one sentence naming the fault. broken_invariant
 * runs the window, buffer, key table and size checks in that order and stops at the first failure.
 * The buffer check walks each buffer's line ring, together with the positions windows hold on it,
 * before handing the header to index_fault. BufferOrder keeps a snapshot of the buffer list
 * between calls to judge name order, and broken_screen_invariant compares the virtual image, the
 * physical image and the scripted terminal's screen.
 */
#include "support/invariants.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "command/keys.hpp"
#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "text/kill.hpp"
#include "text/line_index.hpp"

namespace pelmo::test {

namespace {

std::string quoted(const char* name) {
    return std::string("\"") + name + '"';
}

/// A position that must lie in a buffer: a line of it and an offset within that line.
struct Position {
    const Line* line;
    int offset;
    // Names the holder in failure messages, for example "window 0 dot" or "saved mark".
    std::string what;
};

/// The positions held for a buffer: those of the windows on it, or its saved ones when none is.
std::vector<Position> positions_in(const Buffer* bp) {
    std::vector<Position> positions;
    int index = 0;
    for (const Window* wp = editor.window_list; wp != nullptr; wp = wp->next, ++index) {
        if (wp->buffer != bp) continue;
        const std::string window = "window " + std::to_string(index);
        // Only the top line's membership matters, so it is checked at offset 0, which every line
        // allows.
        positions.push_back({wp->top_line, 0, window + " top line"});
        positions.push_back({wp->dot.line, wp->dot.offset, window + " dot"});
        // A mark whose line is null is unset and has nothing to check.
        if (wp->mark.line != nullptr) {
            positions.push_back({wp->mark.line, wp->mark.offset, window + " mark"});
        }
    }
    // The saved positions are checked only when no window shows the buffer. check_buffers has
    // already compared window_count with the real number of windows before this runs, so the count
    // can be relied on here.
    if (bp->window_count == 0) {
        positions.push_back({bp->dot.line, bp->dot.offset, "saved dot"});
        if (bp->mark.line != nullptr) {
            positions.push_back({bp->mark.line, bp->mark.offset, "saved mark"});
        }
    }
    return positions;
}

/// Walks the buffer's list once: links both ways, sizes, and every position found on a line.
std::string check_buffer_lines(const Buffer* bp) {
    const std::string name = "buffer " + quoted(bp->name);
    const Line* header = bp->header;
    if (header == nullptr) return name + " has no header line";
    // The header is the ring's sentinel and must stay empty, so any position on it can only be at
    // offset 0.
    if (header->used != 0) return name + "'s header line holds text";
    std::vector<Position> positions = positions_in(bp);
    // Each position is marked as found when the walk reaches its line. Any position left unmarked
    // after one full turn of the ring points outside this buffer.
    std::vector<bool> found(positions.size(), false);
    int index = 0;
    const Line* line = header;
    do {
        if (line->used < 0 || line->used > line->capacity) {
            return name + " line " + std::to_string(index) + " has used " +
                   std::to_string(line->used) + " beyond capacity " +
                   std::to_string(line->capacity);
        }
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if (positions[i].line != line) continue;
            found[i] = true;
            // An offset equal to used is allowed because it is the end of the line. On "one",
            // offset 3 passes and offset 4 fails; on the header, offset 1 fails against a limit of
            // 0.
            const int limit = line == header ? 0 : line->used;
            if (positions[i].offset < 0 || positions[i].offset > limit) {
                return name + ": " + positions[i].what + " has offset " +
                       std::to_string(positions[i].offset) + " on a line of " +
                       std::to_string(limit) + " (line " + std::to_string(index) + ")";
            }
        }
        const Line* next = line->next();
        if (next == nullptr) return name + " line " + std::to_string(index) + " has no next";
        if (next->prev() != line) {
            return name + " line " + std::to_string(index) + ": next's prev is not the line";
        }
        line = next;
        ++index;
    } while (line != header);
    // Done after the walk because a position can be found on any line of the ring, not just the
    // one being visited.
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (!found[i]) return name + ": " + positions[i].what + " is not a line of the buffer";
    }
    return {};
}

// Windows must stack down the screen in list order. Each one takes its text rows plus one mode
// line, so the next window starts at top_row + rows + 1. A window at row 0 with 22 rows has its
// mode line on row 22 and the next window is expected at row 23.
std::string check_windows() {
    if (editor.window_list == nullptr || editor.current_window == nullptr) return "no windows";
    int row = 0;
    int index = 0;
    bool current_listed = false;
    for (const Window* wp = editor.window_list; wp != nullptr; wp = wp->next, ++index) {
        const std::string window = "window " + std::to_string(index);
        if (wp->top_row != row) {
            return window + " starts on row " + std::to_string(wp->top_row) + ", not " +
                   std::to_string(row);
        }
        if (wp->rows < 1) return window + " has " + std::to_string(wp->rows) + " rows";
        row = wp->top_row + wp->rows + 1;
        if (wp->buffer == nullptr) return window + " shows no buffer";
        bool listed = false;
        for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
            listed = listed || bp == wp->buffer;
        }
        if (!listed) return window + " shows a buffer that is not in the buffer list";
        // The current window must be one of the listed windows, not just any non-null pointer.
        current_listed = current_listed || wp == editor.current_window;
    }
    // After the loop, row is one past the last mode line, so it must equal the terminal's row
    // count. The message reports row - 1, which is the mode line's own row.
    if (row != term().rows) {
        return "the last mode line is on row " + std::to_string(row - 1) + ", not " +
               std::to_string(term().rows - 1);
    }
    if (!current_listed) return "the current window is not in the window list";
    if (editor.current_buffer != editor.current_window->buffer) {
        return "the current buffer " + quoted(editor.current_buffer->name) +
               " is not the current window's " + quoted(editor.current_window->buffer->name);
    }
    return {};
}

/// Whether the text in `field` ends within its `size` bytes.
bool is_terminated(const char* field, std::size_t size) {
    return std::memchr(field, '\0', size) != nullptr;
}

// Per buffer, the fields are checked for termination before anything reads them as C strings. That
// is why the first message does not quote the name, and why strcmp and quoted come only after the
// check.
std::string check_buffers() {
    if (editor.buffer_list == nullptr) return "no buffers";
    bool list_buffer_listed = false;
    for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        list_buffer_listed = list_buffer_listed || bp == editor.list_buffer;
    }
    if (!list_buffer_listed) return "the list buffer is not in the buffer list";
    for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        if (!is_terminated(bp->name, sizeof bp->name)) return "a buffer name runs past its field";
        if (!is_terminated(bp->file_name, sizeof bp->file_name)) {
            return "buffer " + quoted(bp->name) + "'s file name runs past its field";
        }
        // Each buffer is compared only with the buffers after it, so every pair of names is
        // compared exactly once.
        for (const Buffer* other = bp->next; other != nullptr; other = other->next) {
            if (std::strcmp(bp->name, other->name) == 0) {
                return "two buffers are named " + quoted(bp->name);
            }
        }
        int showing = 0;
        for (const Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
            showing += wp->buffer == bp ? 1 : 0;
        }
        if (bp->window_count != showing) {
            return "buffer " + quoted(bp->name) + " has window_count " +
                   std::to_string(bp->window_count) + " but " + std::to_string(showing) +
                   " windows show it";
        }
        std::string broken = check_buffer_lines(bp);
        // index_fault is given a header only after the walk has found its ring well linked, and
        // only the first fault of either kind is reported.
        if (broken.empty()) broken = index_fault(bp->header);
        if (!broken.empty()) return broken;
    }
    return {};
}

/// The slots after the terminator are empty: a binding there would be out of every lookup's
/// reach.
std::string check_after_terminator(std::size_t terminator) {
    for (std::size_t slot = terminator + 1; slot < key_table->slots.size(); ++slot) {
        if (key_table->slots[slot].command != nullptr || key_table->slots[slot].code != 0) {
            return "key table slot " + std::to_string(slot + 1) + " is used after the terminator";
        }
    }
    return {};
}

// The first slot with no command is the terminator: its code must be 0, and every slot after it
// must be empty. Among the slots before it, no key code may appear twice; a copy of slot 0 in slot
// 104 is reported as "again in slot 105". If every slot has a command, there is no terminator.
std::string check_key_table() {
    std::set<int> bound;
    for (std::size_t slot = 0; slot < key_table->slots.size(); ++slot) {
        const KeyBinding& binding = key_table->slots[slot];
        if (binding.command == nullptr) {
            if (binding.code != 0) {
                return "the key table's terminator (slot " + std::to_string(slot + 1) +
                       ") has code " + std::to_string(binding.code);
            }
            return check_after_terminator(slot);
        }
        if (bound.contains(binding.code)) {
            return "key code " + std::to_string(binding.code) + " is bound twice (again in slot " +
                   std::to_string(slot + 1) + ")";
        }
        bound.insert(binding.code);
    }
    return "the key table has no terminator";
}

// NO_POSITION or a position from 0 to MACRO_SIZE, both ends included. MACRO_SIZE + 1 is rejected,
// and the tests expect it to be reported as entry 257.
bool is_macro_position(int pos) {
    return pos == NO_POSITION || (pos >= 0 && pos <= MACRO_SIZE);
}

std::string check_sizes() {
    // A non-negative byte at index KILL_LIMIT means the kill buffer holds at least KILL_LIMIT + 1
    // bytes.
    if (kill_char_at(KILL_LIMIT) >= 0) {
        return "the kill buffer holds more than " + std::to_string(KILL_LIMIT) + " bytes";
    }
    if (!is_macro_position(editor.macro_record_pos)) {
        return "the macro is recorded at entry " + std::to_string(editor.macro_record_pos);
    }
    if (!is_macro_position(editor.macro_play_pos)) {
        return "the macro is played at entry " + std::to_string(editor.macro_play_pos);
    }
    if (!is_terminated(editor.search_pattern, sizeof editor.search_pattern) ||
        !is_terminated(editor.replace_pattern, sizeof editor.replace_pattern) ||
        !is_terminated(editor.pending_command_line, sizeof editor.pending_command_line)) {
        return "a pattern or the pending command line runs past its field";
    }
    return {};
}

/// What the terminal's cell holds where an image has `cell`.
std::string cell_text(Cell cell) {
    // cell_bytes writes into room, and its result is turned into a std::string before room goes
    // out of scope.
    CellBytes room;
    return std::string(cell_bytes(cell, room));
}

/// A row of an image as TestScreen::row shows the terminal's row.
std::string shown_row(const std::vector<Cell>& cells) {
    std::string row;
    for (const Cell cell : cells) {
        const std::string text = cell_text(cell);
        // Single bytes go through shown_byte so that control bytes read as TestScreen::row would
        // show them; a cell of several bytes is kept as its text.
        row += text.size() == 1 ? shown_byte(static_cast<unsigned char>(text[0])) : text;
    }
    // Trailing blanks are cut, so a cell row "Yhree" followed by spaces reads "Yhree". A row of
    // only blanks gives npos + 1 = 0 and becomes empty.
    return row.erase(row.find_last_not_of(' ') + 1);
}

std::string quoted_row(const std::vector<Cell>& cells) {
    return '"' + shown_row(cells) + '"';
}

/// Whether the terminal's row shows the image's row, and nothing right of it.
bool shows_row(const TestScreen& screen, int row, const std::vector<Cell>& cells) {
    const auto cols = static_cast<int>(cells.size());
    for (int col = 0; col < screen.cols(); ++col) {
        // Columns past the image's width must show a blank on the terminal.
        const Cell cell = col < cols ? cells[static_cast<std::size_t>(col)] : ' ';
        if (screen.cell(row, col) != cell_text(cell)) return false;
    }
    return true;
}

// Runs before the row comparisons, which index the virtual and physical rows by the same index and
// compare them cell for cell.
std::string check_image_sizes(const std::vector<ScreenRow>& image, const char* name) {
    const auto rows = static_cast<std::size_t>(term().rows);
    const auto cols = static_cast<std::size_t>(term().cols);
    const bool fits = image.size() == rows &&
                      std::all_of(image.begin(), image.end(),
                                  [cols](const ScreenRow& row) { return row.text.size() == cols; });
    if (fits) return {};
    return std::string("the ") + name + " screen is not " + std::to_string(rows) + " rows of " +
           std::to_string(cols);
}

}  // namespace

std::string broken_invariant() {
    // Windows are checked first; the checks run in this fixed order, and only the first fault is
    // reported.
    for (auto check : {check_windows, check_buffers, check_key_table, check_sizes}) {
        std::string broken = check();
        if (!broken.empty()) return "broken invariant: " + broken;
    }
    return {};
}

// Each buffer seen at the previous call must still be listed under the same pointer with the same
// name; otherwise unknown_ is set for good. The snapshot is replaced either way, so a rename is
// judged against the latest names. If a test renames b to z, the next call sets unknown_, and a
// list later put out of order is no longer reported.
std::string BufferOrder::broken() {
    std::vector<Seen> now;
    for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        now.push_back({bp, bp->name});
    }
    for (const Seen& before : seen_) {
        const auto same = std::find_if(now.begin(), now.end(), [&before](const Seen& seen) {
            return seen.buffer == before.buffer;
        });
        unknown_ = unknown_ || same == now.end() || same->name != before.name;
    }
    // Read before seen_ is replaced, since an empty snapshot marks the first call.
    const bool first_check = seen_.empty();
    seen_ = std::move(now);
    if (unknown_) return {};
    for (std::size_t i = 1; i < seen_.size(); ++i) {
        // Neighbours are compared with strcmp, so the order is bytewise and equal names pass.
        if (std::strcmp(seen_[i - 1].name.c_str(), seen_[i].name.c_str()) > 0) {
            // Before the first check start-up may have renamed a buffer unseen: the current one
            // takes the first command-line file's name, wherever a start-up file left it.
            unknown_ = first_check;
            if (unknown_) return {};
            return "broken invariant: buffer " + quoted(seen_[i].name.c_str()) + " follows " +
                   quoted(seen_[i - 1].name.c_str()) + " in the buffer list";
        }
    }
    return {};
}

// The image sizes are checked first so the row loops can index both images and the terminal alike.
// A row not flagged ROW_CHANGED must match between the images. Unless the screen is garbled, the
// terminal must show each physical row. If both images get 'Y' on row 2 while the terminal still
// shows "three", the fault reads "Yhree".
std::string broken_screen_invariant(const TestScreen& screen) {
    const std::vector<ScreenRow>& virtual_rows = virtual_screen();
    const std::vector<ScreenRow>& physical_rows = physical_screen();
    for (const std::string& broken : {check_image_sizes(virtual_rows, "virtual"),
                                      check_image_sizes(physical_rows, "physical")}) {
        if (!broken.empty()) return "broken invariant: " + broken;
    }
    for (std::size_t row = 0; row < virtual_rows.size(); ++row) {
        const ScreenRow& v = virtual_rows[row];
        const ScreenRow& p = physical_rows[row];
        // A flagged row is waiting to be sent, so for now it may differ between the two images.
        if ((v.flags & ROW_CHANGED) == 0 && v.text != p.text) {
            return "broken invariant: screen row " + std::to_string(row) +
                   " is not marked for sending, yet the virtual screen has " + quoted_row(v.text) +
                   " and the physical one " + quoted_row(p.text);
        }
    }
    // When garbled, the terminal may show anything until the next full redraw, so it is not
    // compared with the images.
    if (editor.screen_garbled) return {};
    for (std::size_t row = 0; row < physical_rows.size(); ++row) {
        const std::vector<Cell>& cells = physical_rows[row].text;
        if (!shows_row(screen, static_cast<int>(row), cells)) {
            return "broken invariant: the terminal's row " + std::to_string(row) + " shows \"" +
                   screen.row(static_cast<int>(row)) + "\" where the physical screen has " +
                   quoted_row(cells);
        }
    }
    return {};
}

}  // namespace pelmo::test
