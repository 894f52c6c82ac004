#!/usr/bin/env bash
# The start-up file in $HOME runs before the first file is shown: its mode stays on the file's
# buffer and its binding works.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

mkdir -p "$WORK/home"
printf '; a comment\nadd-mode wrap\nbind-to-key end-of-file ^XK\n' > "$WORK/home/pelmo.rc"
printf 'first line\nsecond line\n' > "$WORK/notes.txt"
export HOME="$WORK/home"
start_pane 80 25 "$(pelmo_command notes.txt)"

wait_for "[Read 2 lines]"
screen | sed -n 24p | grep -qF "PELMO 3.5 (WRAP)" || fail "mode from the start-up file"
keys C-x k
text 'end'
wait_for "end"
expect_eq "$(screen | sed -n 3p)" "end" "the bound key went to the end"

keys C-u C-x C-c
wait_for_exit 0
