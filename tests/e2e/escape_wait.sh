#!/usr/bin/env bash
# The bytes of a key's sequence may come a little apart on a slow link and still make one key,
# while a lone ESC is not kept waiting long: the wait after it is short, and PELMO_ESCDELAY
# lengthens it for slow links. A setting that is no such wait is named, and the default holds.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

# bytes_apart MS BYTE...: sends the bytes MS milliseconds apart. The tmux server keeps the time,
# so no start of a process comes between them.
bytes_apart() {
    local delay
    delay=$(printf '0.%03d' "$1")
    shift
    local commands=(send-keys -t "$SESSION" -l "$1")
    shift
    for byte in "$@"; do
        commands+=(';' run-shell -d "$delay" -C "send-keys -t $SESSION -l '$byte'")
    done
    tmx "${commands[@]}"
}

# start_editor [SETTING]: the editor on a fresh copy of the file, PELMO_ESCDELAY set as given.
start_editor() {
    tmx kill-session -t "$SESSION" 2>/dev/null
    # What the last run left would be taken for what this one leaves.
    rm -f "$WORK"/{pid,err,status,before,after}
    printf 'one\ntwo\nthree\n' > "$WORK/lines.txt"
    local setting="unset PELMO_ESCDELAY"
    [ $# -gt 0 ] && setting="export PELMO_ESCDELAY=$1"
    start_pane 80 25 "$setting; $(pelmo_command lines.txt)"
    wait_for "[Read 3 lines]"
}

leave_editor() {
    keys C-x C-c
    wait_for "Modified buffers exist. Leave anyway [y/n]?"
    text y
    wait_for_exit 0
}

ESC=$'\033'

start_editor
bytes_apart 10 "$ESC" '[' B
text x
wait_for "xtwo"
# Slower than the wait: ESC [ is M-[, which is not bound, and the B is typed.
bytes_apart 40 "$ESC" '[' B
wait_for "xBtwo"
leave_editor
[ -s "$WORK/err" ] && fail "unexpected standard error: $(cat "$WORK/err")"

start_editor 200
bytes_apart 40 "$ESC" '[' B
text x
wait_for "xtwo"
leave_editor

start_editor 25ms
bytes_apart 10 "$ESC" '[' B
text x
wait_for "xtwo"
leave_editor
expect_eq "$(cat "$WORK/err")" \
    "pelmo: PELMO_ESCDELAY=25ms is not a number of milliseconds from 1 to 1000; the wait after ESC stays 25 ms" \
    "standard error"
exit 0
