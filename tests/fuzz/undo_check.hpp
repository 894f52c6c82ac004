// The fuzzer's check of undo and redo. Before every wait for a key it notes the text of each
// buffer whose history is empty: that text is where undoing every step must lead, and the
// history's number for it tells it apart from every other text. When an input ends, every step
// of every buffer is undone and the text compared with the one noted, then redone and compared
// with the text the input left.
#pragma once

namespace pelmo::fuzz {

void note_first_texts();

/// Undoes and redoes every buffer's history; reports a finding when a text differs.
void check_undo_everything();

void forget_first_texts();

}  // namespace pelmo::fuzz
