#!/usr/bin/env bash
# In a UTF-8 terminal: accented and wide characters show as themselves, are typed, stepped over
# and deleted whole, and the file is saved with exactly their bytes.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

printf 'caf\303\251 \344\270\255\346\226\207 end\nna\303\257ve\n' > "$WORK/words.txt"
# cursor_at X,Y WHAT: waits until the cursor stands there, at most 5 seconds.
cursor_at() {
    for _ in $(seq 100); do
        [ "$(pane '#{cursor_x},#{cursor_y}')" = "$1" ] && return 0
        sleep 0.05
    done
    expect_eq "$(pane '#{cursor_x},#{cursor_y}')" "$1" "$2"
}

start_pane 80 25 "$(pelmo_command words.txt)"

wait_for "[Read 2 lines]"
# The message comes as the file is read, the text's rows after it.
wait_for "café 中文 end"
expect_eq "$(screen | head -n 1)" "café 中文 end" "first row"
keys C-e
cursor_at 13,0 "cursor at the end of the wide line"
keys C-a Right Right Right Right Right Right
cursor_at 7,0 "cursor after 中"
text 'é字'
wait_for "café 中é字文 end"
cursor_at 10,0 "cursor after typing"
keys BSpace DC
wait_for "café 中é end"
cursor_at 8,0 "cursor after deleting"
# The goal column 8 lies past the end of the shorter line below.
keys Down
cursor_at 5,1 "cursor at the end of naïve"
keys C-x C-s
wait_for "[Wrote 2 lines]"
expected=$(printf 'caf\303\251 \344\270\255\303\251 end\nna\303\257ve\n' | od -An -tx1)
expect_eq "$(od -An -tx1 < "$WORK/words.txt")" "$expected" "the saved bytes"
keys C-x C-c
wait_for_exit 0
