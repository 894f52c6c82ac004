#!/usr/bin/env bash
# Every signal that would end the process ends the editor as that signal, but only after the
# changes are saved and the tty has its settings back. A write past the file size limit is a
# failed save, not the end of the editor.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

new_session() {
    rm -f "$WORK"/status "$WORK"/after "$WORK"/pid "$WORK"/err "$WORK"/notes.txt.save
    start_pane 80 25 "$1"
}

# Signals whose default action does not end a process, and SIGKILL, which cannot be caught.
NOT_ENDING=" CHLD CONT STOP TSTP TTIN TTOU URG WINCH KILL "

printf 'some text\n' > "$WORK/notes.txt"
new_session "$(pelmo_command notes.txt)"
wait_for "[Read 1 line"
caught=$((16#$(sed -n 's/^SigCgt:\t//p' "/proc/$(cat "$WORK/pid")/status")))
# 32 and 33, below SIGRTMIN, belong to the C library.
for number in $(seq 1 31) $(seq "$(kill -l RTMIN)" "$(kill -l RTMAX)"); do
    name=$(kill -l "$number")
    case "$NOT_ENDING" in *" $name "*) continue ;; esac
    [ $(((caught >> (number - 1)) & 1)) = 1 ] || fail "SIG$name is not caught"
done
keys C-x C-c
wait_for_exit 0
tmx kill-session -t "$SESSION"

# Those that ask the editor to end from outside, those of faults, one the editor uses itself
# (ALRM) and those that a failed write sends (PIPE, XFSZ).
for signal in TERM HUP INT USR1 USR2 ALRM PIPE XFSZ VTALRM PWR RTMIN+1 RTMAX QUIT SEGV XCPU SYS; do
    new_session "$(pelmo_command notes.txt)"
    wait_for "[Read 1 line"
    expect_raw_tty
    text "$signal "
    wait_for "$signal some text"
    kill -s "$signal" "$(cat "$WORK/pid")"
    wait_for_exit "$((128 + $(kill -l "$signal")))"
    expect_eq "$(cat "$WORK/notes.txt.save" 2>&1)" "$(printf '%s some text' "$signal")" \
        "notes.txt.save after SIG$signal"
    grep -qxF "pelmo: saved buffer notes.txt to notes.txt.save" "$WORK/err" ||
        fail "the report after SIG$signal: $(cat "$WORK/err")"
    tmx kill-session -t "$SESSION"
    # The journal left behind would be offered at the next start; the signal is the matter here.
    rm -rf "$XDG_STATE_HOME"
done

# The editor's own write past the limit (512 bytes) fails like any other, and the file is left
# as it was.
new_session "ulimit -f 1; $(pelmo_command notes.txt)"
wait_for "[Read 1 line"
keys Escape 2000 x
wait_for 'xsome text'
keys C-x C-s C-a
text "alive "
wait_for "alive xxxxxxxx"
expect_eq "$(cat "$WORK/notes.txt")" "some text" "the file after the failed save"
keys C-u C-x C-c
wait_for_exit 0
