#!/usr/bin/env bash
# When the terminal is resized the editor takes the new size at once, also while it waits for a
# key: the windows share the new rows, those that no longer fit go, and the screen is redrawn.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

seq 1 50 | sed 's/^/line /' > "$WORK/notes.txt"
start_pane 80 25 "$(pelmo_command notes.txt)"
wait_for "[Read 50 lines]"

# wait_for_row ROW TEXT: polls until screen row ROW (from 1) holds TEXT, at most 5 seconds.
wait_for_row() {
    for _ in $(seq 100); do
        screen | sed -n "$1p" | grep -qF -- "$2" && return 0
        sleep 0.05
    done
    fail "row $1 never showed: $2"
}

# Bigger while waiting for a key: the one window grows to the new size.
tmx resize-window -t "$SESSION" -x 100 -y 30
wait_for_row 29 "PELMO 3.5 ("
expect_eq "$(screen | sed -n 28p)" "line 28" "the last text row"
expect_eq "$(screen | sed -n 29p | tail -c 2 | od -An -tx1 | tr -d ' \n')" "920a" "mode line to the edge"

# Two windows of 14 and 14 rows, the upper one current; then a smaller screen shares its rows.
keys C-x 2
wait_for "line 14"
tmx resize-window -t "$SESSION" -x 60 -y 13
wait_for_row 12 "PELMO 3.5 ("
screen | sed -n 6p | grep -qF "PELMO 3.5 (" || fail "upper mode line not on row 6"
expect_eq "$(screen | sed -n 1p)" "line 1" "upper window"

# Too small for two windows: the lower one goes, the current one stays and keeps working.
tmx resize-window -t "$SESSION" -x 30 -y 4
wait_for_row 3 "PELMO"
keys C-x 1
text 'x'
wait_for "xline"
keys C-x C-c
wait_for "Modified"
keys y
wait_for_exit 0
