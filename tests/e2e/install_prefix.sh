#!/usr/bin/env bash
# Installing into a prefix puts the program in bin and its help and sample start-up files in
# share/pelmo, where the program looks for them beside itself.
# Arguments: the program, the cmake program, the build folder.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
CMAKE=$2
BUILD=$3
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)

"$CMAKE" --install "$BUILD" --prefix "$WORK/prefix" > "$WORK/install.log" 2>&1 ||
    fail "install failed: $(cat "$WORK/install.log")"
[ -x "$WORK/prefix/bin/pelmo" ] || fail "bin/pelmo is missing or not executable"
for file in pelmo.hlp pelmo.rc.example; do
    cmp -s "$WORK/prefix/share/pelmo/$file" "$SOURCE/share/pelmo/$file" ||
        fail "share/pelmo/$file is missing or differs"
done
# The manual page goes where man looks for it, and reads without errors.
cmp -s "$WORK/prefix/share/man/man1/pelmo.1" "$SOURCE/share/man/pelmo.1" ||
    fail "share/man/man1/pelmo.1 is missing or differs"
if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -t -man -Tutf8 -ww -z "$WORK/prefix/share/man/man1/pelmo.1" 2>&1)
    [ -z "$warnings" ] || fail "the manual page has faults: $warnings"
fi
"$WORK/prefix/bin/pelmo" --version > "$WORK/version" < /dev/null ||
    fail "the installed program does not answer --version"
expect_eq "$(cat "$WORK/version")" "pelmo 3.5" "version of the installed program"

# The installed program finds its help file beside itself.
if command -v tmux >/dev/null 2>&1; then
    PELMO="$WORK/prefix/bin/pelmo"
    # shellcheck disable=SC2119 # no file: the editor starts on its empty buffer
    start_pane 80 25 "$(pelmo_command)"
    wait_for "PELMO 3.5 ("
    keys Escape '?'
    wait_for "File: $WORK/prefix/"
    screen | grep -qF "pelmo.hlp" || fail "the help file is not shown"
    keys C-u C-x C-c
    wait_for_exit 0
fi
