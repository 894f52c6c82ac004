#!/usr/bin/env bash
# Starts on a file, edits with typed text and arrow keys, and leaves with ^X^C, answering y.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

printf 'first line\nsecond line\nthird line\n' > "$WORK/notes.txt"
cp "$WORK/notes.txt" "$WORK/notes.orig"
start_pane 80 25 "$(pelmo_command notes.txt)"

wait_for "[Read 3 lines]"
expect_eq "$(screen | head -n 1)" "first line" "top row"
# The mode-line fill is the PC's medium shade.
screen | sed -n 24p | grep -qF "▒ PELMO 3.5 (" || fail "mode line"
expect_raw_tty

keys Down
text XY
wait_for "XYsecond line"
keys Right Right
text z
wait_for "XYsezcond line"
expect_eq "$(pane '#{cursor_x},#{cursor_y}')" "5,1" "cursor after typing"
# Typed ahead while the screen is still being drawn: nothing lost, nothing out of order.
keys End Home
text 'abcdefghijklmnopqrstuvwxyz'
wait_for "abcdefghijklmnopqrstuvwxyzfirst line"
# ESC typed slowly is still the meta prefix, also before the O that begins a key's sequence:
# M-O has no binding, and M-> goes to the end. A function key, which is no key here, types
# nothing.
keys Escape
sleep 0.3
text O
wait_for "[Key not bound]"
keys Escape
sleep 0.3
text '>'
keys F1 F12
text 'end'
wait_for "end"
expect_eq "$(screen | sed -n 4p)" "end" "row after the last line"

keys C-x C-c
wait_for "Modified buffers exist. Leave anyway [y/n]?"
text y
wait_for_exit 0
cmp -s "$WORK/notes.txt" "$WORK/notes.orig" || fail "the file changed without a save"
