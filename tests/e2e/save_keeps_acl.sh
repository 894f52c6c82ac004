#!/usr/bin/env bash
# A save that replaces a file keeps its access control list: the user the list names may still
# write the file, and the owning group, whose bits in the mode are the list's mask, gains nothing.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux
export XDG_STATE_HOME="$WORK/state"

if ! command -v setfacl >/dev/null 2>&1; then
    echo "setfacl is not installed (Debian package acl): skipped"
    exit "$SKIPPED"
fi
printf 'shared\n' > "$WORK/shared.txt"
chmod 640 "$WORK/shared.txt"
if ! setfacl -m u:nobody:rw "$WORK/shared.txt" 2>/dev/null; then
    echo "the file system has no access control lists: skipped"
    exit "$SKIPPED"
fi
list_before=$(getfacl -cp "$WORK/shared.txt")
inode_before=$(stat -c %i "$WORK/shared.txt")

start_pane 80 25 "$(pelmo_command shared.txt)"
wait_for "[Read 1 line]"
text "still "
wait_for "still shared"
keys C-x C-s
wait_for "[Wrote 1 line]"
keys C-x C-c
wait_for_exit 0

expect_eq "$(cat "$WORK/shared.txt")" "still shared" "the saved text"
[ "$(stat -c %i "$WORK/shared.txt")" != "$inode_before" ] ||
    fail "the file was written in place, not replaced"
expect_eq "$(getfacl -cp "$WORK/shared.txt")" "$list_before" "the access control list"
if [ "$(id -u)" -eq 0 ]; then
    chmod o+x "$WORK"
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        sh -c "printf 'more\n' >> '$WORK/shared.txt'" 2>/dev/null ||
        fail "the user the list names may no longer write the file"
fi
exit 0
