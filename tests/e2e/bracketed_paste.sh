#!/usr/bin/env bash
# Pasted text is inserted exactly as pasted: no indentation in CMODE, no key bindings, a line end
# (CR, LF or CR LF) as one line break; a paste during macro recording is replayed as its keys;
# a large paste is fast; a paste whose end never comes ends after a pause.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

# paste TEXT: the text as the terminal pastes it, in brackets since the editor asked for them.
paste() {
    tmx set-buffer -b pasted -- "$1"
    tmx paste-buffer -p -r -d -b pasted -t "$SESSION"
}

start_pane 80 25 "$(pelmo_command out.txt)"
wait_for "[New file]"
keys C-x M
wait_for "Mode to add:"
text 'cmode'
keys Enter
wait_for "(CMODE)"

# ^X and ^C in the paste are text, not the exit keys.
paste "$(printf 'int f() {\r\n\tif (x) {\n  y;\r}\030\003\n}')"
wait_for "  y;"
keys C-x C-s
wait_for "[Wrote 5 lines]"
expect_eq "$(od -An -c "$WORK/out.txt" | tr -s ' \n' ' ')" \
    "$(printf 'int f() {\n\tif (x) {\n  y;\n}\030\003\n}\n' | od -An -c | tr -s ' \n' ' ')" \
    "the pasted text"

# Recorded into a macro as the keys that insert it, so playing it inserts the same again.
keys M-'<' C-Space M-'>' C-w
keys C-x '('
wait_for "[Start macro]"
paste "$(printf 'ab\tc\nd')"
keys C-x ')'
wait_for "[End macro]"
keys C-x e
keys C-x C-s
wait_for "[Wrote 3 lines]"
expect_eq "$(od -An -c "$WORK/out.txt" | tr -s ' \n' ' ')" \
    "$(printf 'ab\tc\ndab\tc\nd\n' | od -An -c | tr -s ' \n' ' ')" "the replayed paste"

# A control character has no key that inserts it: the recording stops, the paste still arrives.
keys C-x '('
wait_for "[Start macro]"
paste "$(printf 'x\001y')"
wait_for "[Aborted]"
wait_for "x^Ay"

# In a prompt a paste types its text there.
keys C-x b
wait_for "Use buffer"
paste 'scratch'
keys Enter
wait_for "▒▒ scratch ▒▒"
keys C-x b
wait_for "Use buffer"
text 'out.txt'
keys Enter
wait_for "File: out.txt"

# 10,000 lines in one paste.
keys M-'>'
seq 1 10000 | sed 's/^/pasted line /' > "$WORK/big.txt"
start=$(date +%s%N)
tmx load-buffer -b pasted "$WORK/big.txt"
tmx paste-buffer -p -r -d -b pasted -t "$SESSION"
keys C-x C-s
wait_for "[Wrote 10004 lines]"
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "pasting 10,000 lines took ${elapsed_ms} ms"
[ "$elapsed_ms" -lt 5000 ] || fail "pasting 10,000 lines took ${elapsed_ms} ms"
grep -c "pasted line" "$WORK/out.txt" | grep -qx 10000 || fail "not every pasted line arrived"
# An opening bracket typed by hand, or a paste whose end the terminal lost: after a pause what came
# is text, and the keys after it are keys again.
keys M-'>'
tmx send-keys -t "$SESSION" -H 1b 5b 32 30 30 7e
text 'unclosed'
wait_for "unclosed"
keys C-x C-s
for _ in $(seq 100); do
    [ "$(tail -n 1 "$WORK/out.txt")" = unclosed ] && break
    sleep 0.05
done
expect_eq "$(tail -n 1 "$WORK/out.txt")" unclosed "the last line after an unclosed paste"
keys C-x C-c
wait_for_exit 0
