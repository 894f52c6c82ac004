#!/usr/bin/env bash
# Long work shows how far it has come and ^G stops it: a read of a 2 GB file without a line end,
# and a yank of fifty million copies of a line.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

new_session() {
    rm -f "$WORK"/status "$WORK"/after "$WORK"/pid "$WORK"/err
    start_pane 80 25 "$1"
}

# A sparse file takes no room on the disk.
truncate -s 2G "$WORK/sparse"
new_session "$(pelmo_command sparse)"
wait_for "[Reading file: "
keys C-g
wait_for "[Aborted]"
# What was read stays, but the buffer does not take the file's name: a save would cut it short.
screen | sed -n 24p | grep -qF "File: sparse" && fail "the buffer kept the file's name"
keys C-x C-c
wait_for_exit 0
tmx kill-session -t "$SESSION"

printf 'copy me\nlast\n' > "$WORK/notes.txt"
new_session "$(pelmo_command notes.txt)"
wait_for "[Read 2 lines]"
keys C-k C-k Escape 50000000 C-y
wait_for "[Yanking: "
keys C-g
wait_for "[Aborted]"
# The editor answers keys again at once.
keys M-'<'
text 'first '
wait_for "first copy me"
keys C-u C-x C-c
wait_for_exit 0
