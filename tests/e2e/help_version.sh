#!/usr/bin/env bash
# --help and --version answer on standard output and exit 0 without needing a terminal; other
# options are still ignored.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1

cd "$WORK" || fail "no work folder"
"$PELMO" --version < /dev/null > out 2> err
expect_eq "$?" 0 "--version exit status"
expect_eq "$(cat out)" "pelmo 3.5" "--version output"
[ ! -s err ] || fail "--version wrote to standard error: $(cat err)"

"$PELMO" -v --help < /dev/null > out 2> err
expect_eq "$?" 0 "--help exit status"
grep -q '^Usage: pelmo \[-e\] \[-v\] \[FILE\.\.\.\]$' out || fail "--help output: $(cat out)"
[ ! -s err ] || fail "--help wrote to standard error: $(cat err)"

# Any other option is no reason to answer: the editor still wants its terminal.
"$PELMO" --verbose notes.txt < /dev/null > out 2> err
expect_eq "$?" 1 "exit status with another option"
expect_eq "$(cat err)" "pelmo: standard input is not a terminal" "message"
