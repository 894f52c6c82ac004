/*
 * undo and redo replay steps of the current buffer's history through one loop, and a negative
 * count runs the other way. After each step, the buffer's changed flag is set from whether the
 * history stands at its saved state, so undoing back to the last save clears it. The mode lines
 * are then marked for redraw.
 */
#include "edit/undo.hpp"

#include "buffers/buffer.hpp"
#include "display/message.hpp"
#include "display/terminal.hpp"
#include "text/history.hpp"
#include "text/records.hpp"

namespace pelmo {

namespace {

/// Replays n steps of the current buffer's history: back when `back`, forward otherwise.
int replay_steps(int n, bool back) {
    if (n < 0) return replay_steps(-n, !back);
    if (in_view_mode()) return refuse_in_view();
    Buffer* bp = editor.current_buffer;
    History* history = bp->history.get();
    for (int i = 0; i < n; ++i) {
        const bool possible =
            history != nullptr && (back ? history->can_undo() : history->can_redo());
        if (!possible) {
            // Steps already replayed stay replayed: each is whole.
            term().beep();
            write_message(back ? "[Nothing to undo]" : "[Nothing to redo]");
            return FALSE;
        }
        const bool done = back ? history->undo() : history->redo();
        if (history->at_saved()) {
            bp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        } else {
            bp->flags |= BUF_CHANGED;
        }
        mark_mode_lines_of(bp);
        // The changed flag and mode lines are updated before a failed step returns.
        if (!done) return FALSE;
    }
    return TRUE;
}

}  // namespace

int undo(int, int n) {
    return replay_steps(n, true);
}

int redo(int, int n) {
    return replay_steps(n, false);
}

}  // namespace pelmo
