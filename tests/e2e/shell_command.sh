#!/usr/bin/env bash
# ^X! runs a command line through /bin/sh on the terminal as pelmo found it, waits for Return,
# then draws the whole screen again. ^C and ^\ typed while the command runs end the command,
# not pelmo.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

# until_tty_is STATE: polls, at most 5 seconds, until the tty has the settings pelmo found
# (cooked) or its own raw ones (raw).
until_tty_is() {
    for _ in $(seq 100); do
        if [ "$(tty_settings)" = "$(cat "$WORK/before")" ]; then
            [ "$1" = cooked ] && return 0
        else
            [ "$1" = raw ] && return 0
        fi
        sleep 0.05
    done
    fail "the tty never became $1"
}

# wait_for_redraw: until the whole editor screen is back: the text from the top, the mode line
# and an empty message line.
wait_for_redraw() {
    for _ in $(seq 100); do
        if [ "$(screen | sed -n 1,3p)" = "$(printf 'first line\nsecond line\n')" ] &&
            screen | sed -n 24p | grep -qF "PELMO 3.5 (" &&
            [ -z "$(screen | sed -n 25p)" ]; then
            return 0
        fi
        sleep 0.05
    done
    fail "the screen was not drawn again"
}

pelmo_alive() { kill -0 "$(cat "$WORK/pid")" 2>/dev/null || fail "pelmo has ended"; }

printf 'first line\nsecond line\n' > "$WORK/notes.txt"
# The pane has no job control, so ^C and ^\ reach the shell that started pelmo too: it must
# outlive them, with a trap that pelmo does not inherit.
start_pane 80 25 "trap : INT QUIT; $(pelmo_command notes.txt)"
wait_for "[Read 2 lines]"
expect_raw_tty

keys C-x '!'
wait_for "MS-DOS command:"
text 'echo hello > out.txt; stty -g > during.txt; echo the command ran'
keys Enter
wait_for_file during.txt
wait_for "the command ran"
expect_eq "$(cat "$WORK/during.txt")" "$(cat "$WORK/before")" "tty settings of the command"
expect_eq "$(cat "$WORK/out.txt")" "hello" "the command's file"
until_tty_is raw
# Every key but Return is swallowed while pelmo waits; nothing is drawn yet.
text 'xyz'
keys Space Tab BSpace
sleep 0.3
screen | grep -qF "the command ran" || fail "the screen was drawn before Return"
keys Enter
wait_for_redraw
expect_raw_tty

# shellcheck disable=SC1003 # the key Control-Backslash
for key in C-c 'C-\'; do
    keys C-x '!'
    wait_for "MS-DOS command:"
    text 'echo the command waits; cat'
    keys Enter
    wait_for "the command waits"
    until_tty_is cooked
    expect_eq "$(pane '#{wrap_flag}')" 1 "automatic wrap while the command runs"
    keys "$key"
    until_tty_is raw
    pelmo_alive
    keys Enter
    wait_for_redraw
done

keys C-x C-c
wait_for_exit 0
