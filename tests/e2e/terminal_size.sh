# A terminal smaller than 25 x 80 is refused before anything is sent to it; a larger one is
# served at 25 x 80.
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

printf 'some text\n' > "$WORK/notes.txt"
for size in "79 25" "80 24" "40 10"; do
    set -- $size
    rm -f "$WORK"/status "$WORK"/after
    start_pane "$1" "$2" "$(pelmo_command notes.txt)"
    wait_for_exit 1
    grep -qF "pelmo: the terminal has $2 rows and $1 columns; it needs at least 25 rows and 80 columns" \
        "$WORK/err" || fail "message for $1 x $2: $(cat "$WORK/err")"
    tmx kill-session -t "$SESSION"
done

rm -f "$WORK"/status "$WORK"/after
start_pane 100 30 "$(pelmo_command notes.txt)"
wait_for "[Read 1 line"
screen | sed -n 24p | grep -qF "PELMO 3.5 (" || fail "mode line not on row 24"
keys C-x C-c
wait_for_exit 0
