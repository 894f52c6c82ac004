# The tty gets its settings back when the editor is ended by a signal.
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

printf 'some text\n' > "$WORK/notes.txt"
for signal in TERM HUP QUIT SEGV; do
    rm -f "$WORK"/status "$WORK"/after "$WORK"/pid
    start_pane 80 25 "$(pelmo_command notes.txt)"
    wait_for "[Read 1 line"
    expect_raw_tty
    kill -s "$signal" "$(cat "$WORK/pid")"
    wait_for_exit "$((128 + $(kill -l "$signal")))"
    tmx kill-session -t "$SESSION"
done
