#include "support/invariants.hpp"

#include <bitset>
#include <vector>

#include "command/keys.hpp"
#include "display/terminal.hpp"
#include "text/records.hpp"

namespace pelmo::test {

namespace {

std::string quoted(const char* name) {
    return std::string("\"") + name + '"';
}

/// A position that must lie in a buffer: a line of it and an offset within that line.
struct Position {
    const Line* line;
    int offset;
    std::string what;
};

/// The positions held for a buffer: those of the windows on it, or its saved ones when none is.
std::vector<Position> positions_in(const Buffer* bp) {
    std::vector<Position> positions;
    int index = 0;
    for (const Window* wp = editor.window_list; wp != nullptr; wp = wp->next, ++index) {
        if (wp->buffer != bp) continue;
        const std::string window = "window " + std::to_string(index);
        positions.push_back({wp->top_line, 0, window + " top line"});
        positions.push_back({wp->dot_line, wp->dot_offset, window + " dot"});
        if (wp->mark_line != nullptr) {
            positions.push_back({wp->mark_line, wp->mark_offset, window + " mark"});
        }
    }
    if (bp->window_count == 0) {
        positions.push_back({bp->dot_line, bp->dot_offset, "saved dot"});
        if (bp->mark_line != nullptr) {
            positions.push_back({bp->mark_line, bp->mark_offset, "saved mark"});
        }
    }
    return positions;
}

/// Walks the buffer's list once: links both ways, sizes, and every position found on a line.
std::string check_buffer_lines(const Buffer* bp) {
    const std::string name = "buffer " + quoted(bp->name);
    const Line* header = bp->header;
    if (header == nullptr) return name + " has no header line";
    if (header->used != 0) return name + "'s header line holds text";
    std::vector<Position> positions = positions_in(bp);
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
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (!found[i]) return name + ": " + positions[i].what + " is not a line of the buffer";
    }
    return {};
}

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
        current_listed = current_listed || wp == editor.current_window;
    }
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

std::string check_buffers() {
    if (editor.buffer_list == nullptr) return "no buffers";
    for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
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
        if (!broken.empty()) return broken;
    }
    return {};
}

std::string check_key_table() {
    std::bitset<0x10000> bound;
    for (std::size_t slot = 0; slot < key_table.size(); ++slot) {
        const KeyBinding& binding = key_table[slot];
        if (binding.command == nullptr) {
            if (binding.code != 0) {
                return "the key table's terminator (slot " + std::to_string(slot + 1) +
                       ") has code " + std::to_string(binding.code);
            }
            return {};
        }
        if (bound.test(binding.code)) {
            return "key code " + std::to_string(binding.code) + " is bound twice (again in slot " +
                   std::to_string(slot + 1) + ")";
        }
        bound.set(binding.code);
    }
    return "the key table has no terminator";
}

}  // namespace

std::string broken_invariant() {
    for (auto check : {check_windows, check_buffers, check_key_table}) {
        std::string broken = check();
        if (!broken.empty()) return "broken invariant: " + broken;
    }
    return {};
}

}  // namespace pelmo::test
