/*
 * Keeps, for every buffer whose history is empty, its text under the history's base state, and at
 * the end of an input checks each active buffer whose history keeps every change: it undoes every
 * step and compares the text with the one kept, redoes exactly as many steps and compares with the
 * text found before undoing, then asks for any broken invariant. note_first_texts has to run
 * before a buffer's first change, or its first text is never kept and the buffer is skipped;
 * forget_first_texts empties the map between inputs.
 */
#include "undo_check.hpp"

#include <cstdint>
#include <map>
#include <string>

#include "buffers/buffer.hpp"
#include "fuzz_terminal.hpp"
#include "support/invariants.hpp"
#include "text/history.hpp"
#include "text/records.hpp"

namespace pelmo::fuzz {

namespace {

// Base state to the text noted for it; an entry, once made, is never replaced.
std::map<std::uint64_t, std::string> first_texts;

std::string buffer_text(const Buffer* bp) {
    std::string text;
    // Walks the circular line list from the header round to it again; each line gives its used
    // bytes and a newline, so lines "a" and "b" give "a\nb\n" and a buffer with no lines gives "".
    for (const Line* lp = bp->header->next(); lp != bp->header; lp = lp->next()) {
        text.append(reinterpret_cast<const char*>(lp->text()), static_cast<std::size_t>(lp->used));
        text += '\n';
    }
    return text;
}

/// Undoes every step of the current buffer and counts them; -1 when memory ran out on the way.
int undo_all(History& history) {
    int steps = 0;
    for (; history.can_undo(); ++steps) {
        if (!history.undo()) return -1;
    }
    return steps;
}

/// Redoes `steps` steps (those undone, not those the input had undone before); false when
/// memory ran out on the way.
bool redo_steps(History& history, int steps) {
    for (; steps > 0; --steps) {
        if (!history.redo()) return false;
    }
    return true;
}

}  // namespace

void note_first_texts() {
    for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        const History* history = bp->history.get();
        if (history == nullptr || !history->empty()) continue;
        // The count test spares building the text when the state is already noted.
        if (first_texts.count(history->base_state()) == 0) {
            first_texts.emplace(history->base_state(), buffer_text(bp));
        }
    }
}

void check_undo_everything() {
    for (Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        History* history = bp->history.get();
        if (history == nullptr || !bp->active || !history->keeps_every_change()) continue;
        const auto first = first_texts.find(history->base_state());
        if (first == first_texts.end()) continue;  // the oldest steps went over the limit
        const std::string last = buffer_text(bp);
        // Undo and redo act on the current buffer, so it is made current first.
        switch_buffer(bp);
        bp->modes &= static_cast<std::uint8_t>(~MODE_VIEW);
        const int steps = undo_all(*history);
        // When memory ran out the buffer is skipped with no finding and left part undone.
        if (steps < 0) continue;
        if (buffer_text(bp) != first->second) {
            report_finding("undoing every step did not give the first text of " +
                           std::string(bp->name) + " back");
        }
        // Only the counted steps are redone, so steps the input itself had undone stay undone and
        // the text must equal the one found before undoing.
        if (!redo_steps(*history, steps)) continue;
        if (buffer_text(bp) != last) {
            report_finding("redoing every step did not give the last text of " +
                           std::string(bp->name) + " back");
        }
        const std::string broken = test::broken_invariant();
        if (!broken.empty()) report_finding("after undo and redo: " + broken);
    }
}

void forget_first_texts() {
    first_texts.clear();
}

}  // namespace pelmo::fuzz
