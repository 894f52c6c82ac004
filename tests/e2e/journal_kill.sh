#!/usr/bin/env bash
# What the screen shows of a change is in the journal when the editor is killed outright: the
# journal is the user's alone, in a folder of the user's alone, and names its file. Leaving the
# editor normally removes it.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

STATE=$WORK/state/pelmo

journals() { find "$STATE" -name '*.journal' 2>/dev/null | sort; }

# kill_editor: kill -9, as the OOM killer or a shutdown's last step does.
kill_editor() {
    kill -s KILL "$(cat "$WORK/pid")"
    wait_for_file status
    expect_eq "$(cat "$WORK/status")" 137 "exit status"
    tmx kill-session -t "$SESSION"
    rm -f "$WORK"/status "$WORK"/after "$WORK"/pid
}

printf 'first line\n' > "$WORK/notes.txt"
start_pane 80 25 "$(pelmo_command notes.txt)"
wait_for "[Read 1 line]"
# Pasted, the text is one change, and so one run of bytes in the journal.
tmx set-buffer -b pasted -- "pasted "
tmx paste-buffer -p -r -d -b pasted -t "$SESSION"
text "Q"
wait_for "pasted Qfirst line"
kill_editor
journal=$(journals)
[ -n "$journal" ] || fail "no journal in $STATE"
expect_eq "$(stat -c %a "$journal")" 600 "mode of the journal"
expect_eq "$(stat -c %a "$STATE")" 700 "mode of the state folder"
grep -qF "pasted " "$journal" || fail "the journal lacks the pasted text"
grep -qF "$WORK/notes.txt" "$journal" || fail "the journal does not name its file"
case $(basename "$journal") in *notes*) fail "the journal's name tells its file" ;; esac

# A buffer without a file has a journal too; leaving normally removes it.
start_pane 80 25 "$(pelmo_command)"
wait_for "PELMO 3.5"
text "nameless"
wait_for "nameless"
expect_eq "$(journals | wc -l)" 2 "journals while the second editor runs"
keys C-x C-c
wait_for "Leave anyway"
keys y
wait_for_file status
expect_eq "$(cat "$WORK/status")" 0 "exit status"
expect_eq "$(journals)" "$journal" "journals after leaving"
