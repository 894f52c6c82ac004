// The commands that take back changes to the current buffer and put them back.
#pragma once

namespace pelmo {

/// Takes back the last n steps (commands, or runs of typed characters) of the current buffer.
int undo(int f, int n);

/// Puts back the last n steps that undo took back.
int redo(int f, int n);

}  // namespace pelmo
