#!/usr/bin/env bash
# A save that writes the file in place (it has a second name) and is killed in mid-write loses
# nothing: the old text is in a copy beside the file, and the next pelmo that reads the file says
# where that copy is.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux
export XDG_STATE_HOME="$WORK/state"

new_session() {
    rm -f "$WORK"/status "$WORK"/after "$WORK"/pid "$WORK"/err
    start_pane 80 25 "$1"
}

# Enough text that writing it takes a while: the kill comes as soon as the file shows the first
# new byte, so it lands in mid-write.
LINE_COUNT=400000
awk -v n="$LINE_COUNT" 'BEGIN {
    for (i = 1; i <= n; i++) printf "line %07d of the text that a killed save must not lose\n", i
}' > "$WORK/old.txt"
{ printf 'X'; cat "$WORK/old.txt"; } > "$WORK/new.txt"

# Starts a save of big.txt with an X typed at its start, kills the editor once the X is in the
# file, and succeeds when the save had not finished by then.
kill_in_mid_write() {
    rm -f "$WORK"/.big.txt.pelmo-*
    # A kill just after a save that ended may leave the journal of the typed X, which the next
    # try would be asked about.
    rm -rf "$XDG_STATE_HOME"
    cp "$WORK/old.txt" "$WORK/big.txt"
    ln -f "$WORK/big.txt" "$WORK/second.txt"
    new_session "$(pelmo_command big.txt)"
    # Reading the file may take longer than wait_for waits, on a slow machine.
    for _ in $(seq 300); do
        screen | grep -qF "[Read $LINE_COUNT lines]" && break
        sleep 0.1
    done
    wait_for "[Read $LINE_COUNT lines]"
    text X
    wait_for "Xline 0000001"
    keys C-x C-s
    local first="" deadline=$((SECONDS + 20))
    while [ "$first" != X ] && [ "$SECONDS" -lt "$deadline" ]; do
        IFS= read -r -n 1 first < "$WORK/big.txt"
    done
    kill -s KILL "$(cat "$WORK/pid")"
    [ "$first" = X ] || fail "the save never began to write the file"
    wait_for_file status
    tmx kill-session -t "$SESSION"
    ! cmp -s "$WORK/big.txt" "$WORK/new.txt"
}

landed=no
for _ in 1 2 3; do
    if kill_in_mid_write; then
        landed=yes
        break
    fi
done
[ "$landed" = yes ] || fail "three saves ended before the kill came"

copies=("$WORK"/.big.txt.pelmo-old-*)
[ -f "${copies[0]}" ] || fail "no copy of the old text beside the file"
expect_eq "${#copies[@]}" 1 "copies of the old text"
cmp -s "${copies[0]}" "$WORK/old.txt" || fail "the copy is not the old text"

copy_name=${copies[0]##*/}
# The journal of the typed X would be offered first; the copy is the matter here.
rm -rf "$XDG_STATE_HOME"
new_session "$(pelmo_command big.txt)"
wait_for "[Interrupted save left the old text in $copy_name]"
keys C-x C-c
wait_for_exit 0
exit 0
