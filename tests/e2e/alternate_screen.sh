#!/usr/bin/env bash
# The editor works on the terminal's alternate screen: what the shell showed before it started is
# there again, untouched, after it exits, and a shell escape runs on the normal screen.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

printf 'some text\n' > "$WORK/notes.txt"
start_pane 80 25 "echo 'written by the shell before'; $(pelmo_command notes.txt)"
wait_for "[Read 1 line]"
expect_eq "$(pane '#{alternate_on}')" 1 "alternate screen while editing"
screen | grep -qF "written by the shell before" && fail "the shell's screen shows through"

keys C-x c
for _ in $(seq 100); do
    [ "$(pane '#{alternate_on}')" = 0 ] && break
    sleep 0.05
done
expect_eq "$(pane '#{alternate_on}')" 0 "alternate screen in a shell escape"
keys 'exit' Enter
wait_for "PELMO 3.5 ("
expect_eq "$(pane '#{alternate_on}')" 1 "alternate screen after the shell escape"

keys C-x C-c
wait_for_exit 0
expect_eq "$(pane '#{alternate_on}')" 0 "alternate screen after the editor"
expect_eq "$(screen | sed -n 1p)" "written by the shell before" "the shell's screen"
screen | grep -qF "PELMO 3.5" && fail "the editor's screen stayed"
exit 0
