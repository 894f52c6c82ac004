#!/usr/bin/env bash
# Real files of this machine (documentation, and programs as binary files) come back byte for
# byte after the editor opened each, typed a character and deleted it, and saved it. The files
# are copies in the test's folder; the originals are never written.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1
need_tmux

mkdir "$WORK/files"
{
    find /usr/share/doc -type f -size -100k 2>/dev/null | sort | awk 'NR % 7 == 0' | head -n 50
    find /usr/bin -maxdepth 1 -type f -size +20k -size -150k 2>/dev/null | sort |
        awk 'NR % 15 == 0' | head -n 10
} > "$WORK/originals"
count=0
copied=()
while IFS= read -r original; do
    [ -r "$original" ] || continue
    cp "$original" "$WORK/files/$(printf 'f%03d' "$count")"
    copied+=("$original")
    count=$((count + 1))
done < "$WORK/originals"
[ "$count" -ge 10 ] || { echo "too few files on this machine: skipped"; exit "$SKIPPED"; }
cp -r "$WORK/files" "$WORK/kept"
stat -c %i "$WORK"/files/* > "$WORK/inodes"

names=()
for ((i = 0; i < count; i++)); do names+=("files/$(printf 'f%03d' "$i")"); done
start_pane 80 25 "$(pelmo_command "${names[@]}")"
wait_for "f000"

for ((i = 0; i < count; i++)); do
    name=$(printf 'f%03d' "$i")
    if [ "$i" -gt 0 ]; then
        keys C-x b
        text "$name"
        keys Enter
    fi
    # In an empty file the typing makes a line, which ^K takes away again.
    if [ -s "$WORK/files/$name" ]; then keys x BSpace; else keys x BSpace C-k; fi
    keys C-x C-s
done
# Every buffer was saved, so the editor leaves without a question.
keys C-x C-c
wait_for_exit 0

# A save puts a new file in the old one's place: every file was saved.
stat -c %i "$WORK"/files/* | paste -d ' ' "$WORK/inodes" - | awk '$1 == $2 { exit 1 }' ||
    fail "a file was not saved"
for ((i = 0; i < count; i++)); do
    name=$(printf 'f%03d' "$i")
    cmp "$WORK/kept/$name" "$WORK/files/$name" ||
        fail "${copied[$i]} did not come back as it was"
done
