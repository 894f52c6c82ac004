#!/usr/bin/env bash
# Nothing typed is lost when the session is ended from outside: the changed buffers are written to
# NAME.save files of mode 0600, standard error names them, and the process still ends as the
# signal ends it with the tty as it was.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

# The bytes of the file, shown with od so that CR, LF and ^Z can be compared.
bytes_of() { od -An -c "$WORK/$1" | tr -s ' \n' ' '; }

expect_save() {
    [ -f "$WORK/$1" ] || fail "$1 was not written"
    expect_eq "$(bytes_of "$1")" "$(printf '%b' "$2" > "$WORK/expected" && bytes_of expected)" "$1"
    expect_eq "$(stat -c %a "$WORK/$1")" 600 "mode of $1"
}

expect_report() {
    grep -qxF -- "$1" "$WORK/err" || fail "standard error lacks '$1': $(cat "$WORK/err")"
}

# new_session COMMAND: a fresh pane running the command, the records of the last run removed.
new_session() {
    rm -f "$WORK"/status "$WORK"/after "$WORK"/pid "$WORK"/err
    start_pane 80 25 "$1"
}

# wait_for_row N TEXT: until row N (1 is the top) of the screen is TEXT, at most 5 seconds.
wait_for_row() {
    for _ in $(seq 100); do
        [ "$(screen | sed -n "$1p")" = "$2" ] && return 0
        sleep 0.05
    done
    fail "row $1 never became: $2"
}

# A hangup while the editor waits for a key: the file beside it gets the text as a save writes it.
printf 'first line\n' > "$WORK/notes.txt"
new_session "$(pelmo_command notes.txt)"
wait_for "[Read 1 line]"
text "typed "
keys Enter
wait_for_row 2 "first line"
kill -s HUP "$(cat "$WORK/pid")"
wait_for_exit 129
expect_save notes.txt.save 'typed \nfirst line\n'
expect_eq "$(cat "$WORK/notes.txt")" "first line" "the file itself"
expect_report "pelmo: saved buffer notes.txt to notes.txt.save"
tmx kill-session -t "$SESSION"

# A buffer without a file goes to pelmo.save in the current folder; a name that is taken is
# never overwritten, the next number is used.
printf 'older\n' > "$WORK/pelmo.save"
new_session "$(pelmo_command)"
wait_for "PELMO 3.5"
text "nameless"
wait_for "nameless"
kill -s HUP "$(cat "$WORK/pid")"
wait_for_exit 129
expect_save pelmo.save.1 'nameless\n'
expect_eq "$(cat "$WORK/pelmo.save")" "older" "the taken name"
expect_report "pelmo: saved buffer main to pelmo.save.1"
tmx kill-session -t "$SESSION"

# SIGTERM while a prompt waits for its reply. Standard error stays on the terminal here: the
# report must be readable after the editor has given the screen back.
new_session "$(pelmo_command prompt.txt | sed 's/ 2> err;/;/')"
wait_for "[New file]"
text "asked"
keys C-x C-f
wait_for "Find file:"
kill -s TERM "$(cat "$WORK/pid")"
wait_for_exit 143
expect_save prompt.txt.save 'asked\n'
wait_for "pelmo: saved buffer prompt.txt to prompt.txt.save"
screen | grep -qF "Find file:" && fail "the editor's screen is still shown"
tmx kill-session -t "$SESSION"

# SIGTERM while a command runs on: yanking 6,000 bytes a million times into one line copies the
# growing line at every yank and would take hours. After a few seconds' grace the changes are
# saved as they stand and the editor ends.
printf 'keep this\n\n' > "$WORK/busy.txt"
new_session "$(pelmo_command busy.txt)"
wait_for "[Read 2 lines]"
keys Down Escape 6000 x
# shellcheck disable=SC2016 # the $ is the mark of a line shifted to show its end
wait_for '$xxxxxxxx'
keys C-a C-k
wait_for_row 2 ""
keys Escape 1000000 C-y
sleep 0.5
kill -s TERM "$(cat "$WORK/pid")"
for _ in $(seq 400); do
    [ -s "$WORK/status" ] && break
    sleep 0.05
done
wait_for_exit 143
[ -f "$WORK/busy.txt.save" ] || fail "busy.txt.save was not written"
expect_eq "$(head -c 10 "$WORK/busy.txt.save" | od -An -c | tr -s ' \n' ' ')" \
    "$(printf 'keep this\n' | od -An -c | tr -s ' \n' ' ')" "the start of busy.txt.save"
expect_eq "$(stat -c %a "$WORK/busy.txt.save")" 600 "mode of busy.txt.save"
expect_report "pelmo: saved buffer busy.txt to busy.txt.save"
tmx kill-session -t "$SESSION"

# A fault: the tty is put right first, then the save is tried as it stands.
printf 'kept\n' > "$WORK/fault.txt"
new_session "$(pelmo_command fault.txt)"
wait_for "[Read 1 line]"
text "after "
wait_for "after kept"
kill -s SEGV "$(cat "$WORK/pid")"
wait_for_exit 139
expect_save fault.txt.save 'after kept\n'
expect_report "pelmo: saved buffer fault.txt to fault.txt.save"
tmx kill-session -t "$SESSION"

# The terminal itself goes away.
new_session "$(pelmo_command closed.txt)"
wait_for "[New file]"
text "gone"
wait_for "gone"
tmx kill-session -t "$SESSION"
wait_for_file closed.txt.save
for _ in $(seq 100); do
    [ -s "$WORK/err" ] && break
    sleep 0.05
done
expect_save closed.txt.save 'gone\n'
expect_report "pelmo: saved buffer closed.txt to closed.txt.save"
exit 0
