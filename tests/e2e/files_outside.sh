#!/usr/bin/env bash
# Files that the editor does not control: a FIFO or a device is refused at once instead of
# hanging the editor or filling its memory, and a file that another process changes between the
# reading and the save is not written over without a question.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

new_session() {
    rm -f "$WORK"/status "$WORK"/after "$WORK"/pid "$WORK"/err
    start_pane 80 25 "$1"
}

# A FIFO that no one writes would keep the open waiting; /dev/zero would never end.
mkfifo "$WORK/fifo"
new_session "$(pelmo_command fifo)"
wait_for "[Not a regular file]"
keys C-x C-f
text /dev/zero
keys Enter
wait_for "[Not a regular file]"
keys C-x C-c
wait_for_exit 0
tmx kill-session -t "$SESSION"

printf 'mine\n' > "$WORK/notes.txt"
new_session "$(pelmo_command notes.txt)"
wait_for "[Read 1 line]"
text x
wait_for "xmine"
printf 'theirs\n' >> "$WORK/notes.txt"
keys C-x C-s
wait_for "File changed on disk since it was read. Save anyway [y/n]?"
text n
wait_for "[Not saved]"
expect_eq "$(cat "$WORK/notes.txt")" "$(printf 'mine\ntheirs')" "the file after n"
keys C-x C-s
wait_for "File changed on disk since it was read. Save anyway [y/n]?"
text y
wait_for "[Wrote 1 line]"
expect_eq "$(cat "$WORK/notes.txt")" "xmine" "the file after y"
keys C-x C-c
wait_for_exit 0
