#!/usr/bin/env bash
# After kill -9, starting the editor again on the file offers what the screen showed, byte for
# byte; and a journal that was torn, is of a file changed since, or was planted as a link is
# never replayed onto the wrong text.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

STATE=$WORK/state/pelmo

journal() { find "$STATE" -name '*.journal' 2>/dev/null; }

# kill_editor: kill -9, as the OOM killer or a shutdown's last step does.
kill_editor() {
    kill -s KILL "$(cat "$WORK/pid")"
    wait_for_file status
    expect_eq "$(cat "$WORK/status")" 137 "exit status"
    tmx kill-session -t "$SESSION"
    rm -f "$WORK"/status "$WORK"/after "$WORK"/pid
}

# edit_and_kill FILE TEXT: types TEXT at the start of FILE, then kills the editor.
edit_and_kill() {
    rm -rf "$STATE"
    start_pane 80 25 "$(pelmo_command "$1")"
    wait_for "[Read 1 line]"
    text "$2"
    wait_for "$2"
    kill_editor
}

# Typing, moving, killing and yanking in a file, and text in a buffer without a file.
printf 'alpha\nbeta\n' > "$WORK/notes.txt"
start_pane 80 25 "$(pelmo_command notes.txt)"
wait_for "[Read 2 lines]"
text "Hi "
keys C-a C-k C-n C-a C-y C-p
text "top"
wait_for "Hi alphabeta"
wait_for "top"
keys C-x b
wait_for "Use buffer"
text "scratch"
keys Enter
text "loose words"
wait_for "loose words"
kill_editor

start_pane 80 25 "$(pelmo_command notes.txt)"
wait_for "Unsaved changes to notes.txt from "
wait_for "found. Recover [y/n]?"
keys y
wait_for "Hi alphabeta"
keys C-x C-s
wait_for "[Wrote 2 lines]"
keys C-x C-c
wait_for_exit 0
expect_eq "$(cat "$WORK/notes.txt")" "top
Hi alphabeta" "the file saved after recovery"

# The list names the buffer without a file; recovered by that name, it comes back whole.
"$PELMO" --recover > "$WORK/list" < /dev/null || fail "--recover ended with $?"
grep -q "^scratch	" "$WORK/list" || fail "the list lacks the buffer: $(cat "$WORK/list")"
rm -f "$WORK/status" "$WORK/after"
tmx kill-session -t "$SESSION"
start_pane 80 25 "$(pelmo_command --recover scratch)"
wait_for "loose words"
keys C-x C-c
wait_for "Leave anyway"
keys y
wait_for_exit 0
tmx kill-session -t "$SESSION"
rm -f "$WORK/status" "$WORK/after"

# A torn write: the last record cut short is dropped, and said so.
printf 'x\n' > "$WORK/torn.txt"
edit_and_kill torn.txt "abc"
# The journal ends in room for more records, zeros: the cut goes into the records before it, and
# the bytes dropped are those left of the torn record but for its zeros, which cannot be told
# from the room after it.
last_byte_set() {
    od -An -v -tu1 "$1" | tr -s ' ' '\n' | awk 'NF { n++; if ($1 != 0) last = n } END { print last }'
}
records=$(last_byte_set "$(journal)")
cut=$((RANDOM % 11 + 1))
truncate -s "$((records - cut))" "$(journal)"
torn=$(($(last_byte_set "$(journal)") - (records - 12)))
start_pane 80 25 "$(pelmo_command torn.txt)"
wait_for "Recover [y/n]?"
keys y
# Each typed character is a record of 12 bytes.
wait_for "[Journal damaged: $torn bytes at its end dropped]"
wait_for "abx"
keys C-x C-c
wait_for "Leave anyway"
keys y
wait_for_exit 0
tmx kill-session -t "$SESSION"
rm -f "$WORK/status" "$WORK/after"

# The file changed on disk in between: nothing is replayed onto it, and the journal is kept.
printf 'one\n' > "$WORK/changed.txt"
edit_and_kill changed.txt "lost? "
printf 'two\n' > "$WORK/changed.txt"
start_pane 80 25 "$(pelmo_command changed.txt)"
wait_for "Recover [y/n]?"
keys y
wait_for "[File changed since; its unsaved changes are kept in "
[ -z "$(journal)" ] || fail "the journal was not set aside"
[ -n "$(find "$STATE" -name '*.kept')" ] || fail "the journal was not kept"
keys C-x C-c
wait_for_exit 0
expect_eq "$(cat "$WORK/changed.txt")" "two" "the changed file"
tmx kill-session -t "$SESSION"
rm -f "$WORK/status" "$WORK/after"

# A journal planted as a link is not followed.
printf 'one\n' > "$WORK/linked.txt"
edit_and_kill linked.txt "planted "
planted=$(journal)
mv "$planted" "$WORK/elsewhere"
ln -s "$WORK/elsewhere" "$planted"
start_pane 80 25 "$(pelmo_command linked.txt)"
wait_for "[Journal not used: "
screen | grep -qF "planted " && fail "the linked journal was replayed"
keys C-x C-c
wait_for_exit 0
tmx kill-session -t "$SESSION"
rm -f "$WORK/status" "$WORK/after"

# A state folder that cannot be made: editing goes on without journals, and nothing is offered.
printf 'one\n' > "$WORK/plain.txt"
start_pane 80 25 "export XDG_STATE_HOME=$WORK/plain.txt; $(pelmo_command plain.txt)"
wait_for "[Read 1 line]"
text "on"
wait_for "[Journal off: Not a directory]"
wait_for "onone"
keys C-x C-c
wait_for "Leave anyway"
keys y
wait_for_exit 0
