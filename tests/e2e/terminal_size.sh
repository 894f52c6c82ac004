#!/usr/bin/env bash
# A terminal smaller than 4 x 20 is refused before anything is sent to it; any larger one is
# served at its full size.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

printf 'some text\n' > "$WORK/notes.txt"
for size in "19 25" "80 3" "10 2"; do
    read -r cols rows <<< "$size"
    rm -f "$WORK"/status "$WORK"/after
    start_pane "$cols" "$rows" "$(pelmo_command notes.txt)"
    wait_for_exit 1
    grep -qF "pelmo: the terminal has $rows rows and $cols columns; it needs at least 4 rows and 20 columns" \
        "$WORK/err" || fail "message for $cols x $rows: $(cat "$WORK/err")"
    tmx kill-session -t "$SESSION"
done

long=$(printf 'x%.0s' $(seq 120))
printf 'some text\n%s\n' "$long" > "$WORK/notes.txt"
rm -f "$WORK"/status "$WORK"/after
start_pane 100 30 "$(pelmo_command notes.txt)"
wait_for "[Read 2 lines]"
screen | sed -n 29p | grep -qF "PELMO 3.5 (" || fail "mode line not on row 29"
screen | sed -n 30p | grep -qF "[Read 2 lines]" || fail "message not on row 30"
expect_eq "$(screen | sed -n 2p)" "$(printf 'x%.0s' $(seq 99))\$" "a long line on 100 columns"
expect_eq "$(screen | sed -n 29p | tail -c 2 | od -An -tx1 | tr -d ' \n')" "920a" "mode line fill to the edge"
keys C-x C-c
wait_for_exit 0
tmx kill-session -t "$SESSION"

# The smallest terminal still edits.
rm -f "$WORK"/status "$WORK"/after
start_pane 20 4 "$(pelmo_command notes.txt)"
wait_for "some text"
screen | sed -n 3p | grep -qF "PELMO" || fail "mode line not on row 3"
text 'ab'
wait_for "absome text"
keys C-x C-c
# The question is cut at the edge, but it is asked.
wait_for "Modified buffers ex"
keys y
wait_for_exit 0
