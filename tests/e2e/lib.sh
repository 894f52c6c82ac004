# shellcheck shell=bash
# Shared by the end-to-end tests, which run the real program in a pseudo-terminal of a private
# tmux server. Sourced with the program's path as $1. A test exits 0 when it passes, 1 when it
# fails (showing the screen), and 77 (skipped) when tmux is missing.

set -u
PELMO=$1
SKIPPED=77
SESSION=e2e
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pelmo-e2e.XXXXXX")
# The editor's own files (journals, copies kept by saves) stay in the work folder too.
export XDG_STATE_HOME="$WORK/state"
# The tests compare screens in the PC character set shown through UTF-8.
export LC_ALL=C.UTF-8
unset TMUX

# A server of this test's own, on a socket in its work folder.
tmx() { tmux -S "$WORK/tmux" -f /dev/null "$@"; }

cleanup() {
    tmx kill-server 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if tmx has-session -t "$SESSION" 2>/dev/null; then
        echo "--- screen:" >&2
        tmx capture-pane -p -t "$SESSION" >&2
    fi
    exit 1
}

need_tmux() {
    if ! command -v tmux >/dev/null 2>&1; then
        echo "tmux is not installed: skipped"
        exit "$SKIPPED"
    fi
}

# start_pane COLS ROWS COMMAND: runs the shell command in a fresh terminal of that size, in WORK.
# The pane stays open after the command, so its terminal can still be looked at.
start_pane() {
    # On a loaded machine a new server now and then fails to come up: try again before failing.
    for _ in 1 2 3; do
        SHELL=/bin/sh tmx new-session -d -s "$SESSION" -x "$1" -y "$2" -c "$WORK" \
            "$3; exec sleep 600" && return
        sleep 0.5
    done
    fail "tmux could not start"
}

# pelmo_command ARG...: the command line that runs pelmo on the arguments in a pane, keeping in
# WORK its process id (pid), standard error (err), exit status (status) and the tty settings
# before and after it.
pelmo_command() {
    local args
    args=$(printf ' %q' "$PELMO" "$@")
    printf '%s' "ulimit -c 0; stty -g > before; sh -c 'echo \$\$ > pid; exec \"\$0\" \"\$@\"'$args 2> err;" \
        ' echo $? > status; stty -g > after'
}

screen() { tmx capture-pane -p -t "$SESSION"; }
pane() { tmx display-message -p -t "$SESSION" "$1"; }
keys() { tmx send-keys -t "$SESSION" "$@"; }
text() { tmx send-keys -t "$SESSION" -l "$1"; }

# wait_for TEXT: polls the screen until it shows TEXT (a fixed string), at most 5 seconds.
wait_for() {
    for _ in $(seq 100); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    fail "the screen never showed: $1"
}

# wait_for_file NAME: until the file in WORK exists and is not empty, at most 5 seconds.
wait_for_file() {
    for _ in $(seq 100); do
        [ -s "$WORK/$1" ] && return 0
        sleep 0.05
    done
    fail "$1 never appeared"
}

expect_eq() {
    [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"
}

tty_settings() { stty -g < "$(pane '#{pane_tty}')"; }

# The terminal is in the editor's raw mode, automatic wrap off.
expect_raw_tty() {
    [ "$(tty_settings)" != "$(cat "$WORK/before")" ] || fail "the tty is not in raw mode"
    expect_eq "$(pane '#{wrap_flag}')" 0 "automatic wrap while editing"
}

# wait_for_exit STATUS: the editor ended with STATUS and left the tty as it found it.
wait_for_exit() {
    wait_for_file status
    wait_for_file after
    expect_eq "$(cat "$WORK/status")" "$1" "exit status"
    cmp -s "$WORK/before" "$WORK/after" ||
        fail "tty settings not restored: $(cat "$WORK/before") became $(cat "$WORK/after")"
    expect_eq "$(pane '#{wrap_flag}')" 1 "automatic wrap after the editor"
}
