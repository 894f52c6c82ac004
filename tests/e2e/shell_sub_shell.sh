#!/usr/bin/env bash
# ^XC runs $SHELL, with no arguments, on the terminal as pelmo found it; when it exits, pelmo
# takes the terminal back and draws the whole screen again.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

cat > "$WORK/fake-shell" <<'SHELL'
#!/bin/sh
stty -g > during.txt
echo "$#" > arguments.txt
printf '\033[2J\033[Hthe shell was here\n'
read -r line
echo "$line" > typed.txt
SHELL
chmod +x "$WORK/fake-shell"

printf 'first line\nsecond line\n' > "$WORK/notes.txt"
start_pane 80 25 "SHELL=$(printf %q "$WORK/fake-shell"); export SHELL; $(pelmo_command notes.txt)"
wait_for "[Read 2 lines]"
expect_raw_tty

keys C-x c
wait_for "the shell was here"
wait_for_file during.txt
expect_eq "$(cat "$WORK/during.txt")" "$(cat "$WORK/before")" "tty settings of the shell"
expect_eq "$(pane '#{wrap_flag}')" 1 "automatic wrap in the shell"
expect_eq "$(cat "$WORK/arguments.txt")" 0 "arguments of the shell"
# A line typed to the shell arrives whole, ended by Return.
text 'typed to the shell'
keys Enter
wait_for_file typed.txt
expect_eq "$(cat "$WORK/typed.txt")" "typed to the shell" "the line the shell read"

for _ in $(seq 100); do
    [ "$(screen | sed -n 1,2p)" = "$(printf 'first line\nsecond line')" ] &&
        screen | sed -n 24p | grep -qF "PELMO 3.5 (" && break
    sleep 0.05
done
screen | grep -qF "the shell was here" && fail "the screen was not drawn again"
expect_eq "$(screen | sed -n 1,2p)" "$(printf 'first line\nsecond line')" "text after the shell"
expect_raw_tty

keys C-x C-c
wait_for_exit 0
