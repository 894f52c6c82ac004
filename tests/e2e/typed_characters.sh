#!/usr/bin/env bash
# In a UTF-8 terminal a character typed as several bytes goes in whole: typed, repeated by an
# argument, quoted, pasted and recorded into a macro; a byte that begins no character goes in
# as itself. The saved file holds exactly the bytes typed.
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

text 'é中'
# ESC 3 and ā, whose last byte 0x81 is no key by itself.
keys Escape
text '3ā'
keys C-q
text '€'
keys C-x '('
wait_for "[Start macro]"
paste '😀ö'
keys C-x ')'
wait_for "[End macro]"
keys C-x e
# A lead byte with nothing after it is a byte of its own.
keys -H c3
sleep 0.3
text 'x'
keys C-x C-s
wait_for "[Wrote 1 line]"
expect_eq "$(od -An -tx1 "$WORK/out.txt" | tr -s ' \n' ' ')" \
    "$(printf 'é中āāā€😀ö😀ö\303x\n' | od -An -tx1 | tr -s ' \n' ' ')" "the saved bytes"

keys C-x C-c
wait_for_exit 0
