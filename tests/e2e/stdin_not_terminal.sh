#!/usr/bin/env bash
# Without a terminal on standard input the editor refuses to start.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1

printf 'some text\n' > "$WORK/notes.txt"
cd "$WORK" || fail "no work folder"
# shellcheck disable=SC2094 # the file is only read, as a file name and as standard input
"$PELMO" notes.txt < notes.txt > out 2> err
expect_eq "$?" 1 "exit status"
expect_eq "$(cat err)" "pelmo: standard input is not a terminal" "message"
[ ! -s out ] || fail "wrote to standard output: $(cat -v out)"
