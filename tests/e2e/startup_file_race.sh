#!/usr/bin/env bash
# Started as root in a folder that everyone may write, pelmo never runs another user's pelmo.rc,
# not even while that user keeps swapping it between a link to a file of root's and a file of
# their own, so that whatever pelmo checks is not what it would read.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null 2>&1 || ! command -v perl >/dev/null; then
    echo "needs root, setpriv and perl: skipped"
    exit "$SKIPPED"
fi
STARTS=300

# Each start ends by itself: when the current folder's pelmo.rc is not run, the one of the
# installation does, and it ends pelmo. A copy of the program finds that one beside itself.
mkdir -p "$WORK/prefix/bin" "$WORK/prefix/share/pelmo" "$WORK/home"
# The shared folder lives in memory where it can: on a disk, a rename can take milliseconds, and
# the other user would swap the file too seldom to show anything.
SHM=/dev/shm
[ -d "$SHM" ] && [ -w "$SHM" ] || SHM=$WORK
SHARED=$(mktemp -d "$SHM/pelmo-shared.XXXXXX")
ATTACKER=
stop_attacker() {
    [ -n "$ATTACKER" ] && kill "$ATTACKER" 2>/dev/null && wait "$ATTACKER" 2>/dev/null
    ATTACKER=
}
trap 'stop_attacker; rm -rf "$SHARED"; cleanup' EXIT
cp "$PELMO" "$WORK/prefix/bin/pelmo"
printf 'exit-pelmo\n' > "$WORK/prefix/share/pelmo/pelmo.rc"
printf 'exit-pelmo\n' > "$WORK/harmless.rc"
chmod 711 "$WORK"
chmod 1777 "$SHARED"
export HOME="$WORK/home"

# starts N MARK_FILE: starts pelmo N times in the shared folder, one after the other, then
# writes the number of starts to MARK_FILE.
starts() {
    rm -f "$WORK/$2"
    tmx kill-session -t "$SESSION" 2>/dev/null
    start_pane 80 25 "cd $SHARED && i=0 && while [ \$i -lt $1 ]; do
        $WORK/prefix/bin/pelmo 2>> $WORK/err || echo \"start \$i ended with \$?\" >> $WORK/err
        i=\$((i + 1)); done; echo \$i > $WORK/$2"
    for _ in $(seq 1200); do
        [ -s "$WORK/$2" ] && return 0
        sleep 0.1
    done
    fail "$1 starts did not end: $(cat "$WORK/err" 2>/dev/null)"
}

# A pelmo.rc of root's own in the shared folder does run: the folder is the one pelmo starts in.
printf 'write-file %s\nexit-pelmo\n' "$WORK/own-file-ran" > "$SHARED/pelmo.rc"
starts 1 finished
[ -e "$WORK/own-file-ran" ] || fail "root's own pelmo.rc in the current folder did not run"
rm "$SHARED/pelmo.rc"

# The other user swaps pelmo.rc as fast as it can, each time by one rename: a link to root's
# harmless file, then a file of their own that would leave a mark.
printf 'write-file %s\nexit-pelmo\n' "$WORK/mark" > "$WORK/attack.rc"
chmod 644 "$WORK/attack.rc"
# shellcheck disable=SC2016 # a perl program, which gets its arguments from the command line
setpriv --reuid=65534 --regid=65534 --clear-groups perl -e '
    my ($folder, $harmless, $attack) = @ARGV;
    chdir $folder or die;
    open(my $in, "<", $attack) or die;
    my $commands = do { local $/; <$in> };
    my $give_up = time + 120;
    while (time < $give_up) {
        symlink($harmless, "link") or die;
        rename("link", "pelmo.rc") or die;
        open(my $out, ">", "own") or die;
        print $out $commands;
        close($out);
        rename("own", "pelmo.rc") or die;
    }' "$SHARED" "$WORK/harmless.rc" "$WORK/attack.rc" 2> "$WORK/attacker-err" &
ATTACKER=$!
for _ in $(seq 100); do
    [ -e "$SHARED/pelmo.rc" ] && break
    sleep 0.05
done

starts "$STARTS" raced
stop_attacker
[ ! -e "$WORK/mark" ] || fail "the other user's pelmo.rc ran"
expect_eq "$(cat "$WORK/raced")" "$STARTS" "starts"
[ ! -s "$WORK/err" ] || fail "errors: $(cat "$WORK/err")"
[ ! -s "$WORK/attacker-err" ] || fail "the other user's loop failed: $(cat "$WORK/attacker-err")"
exit 0
