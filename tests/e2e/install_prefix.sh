# Installing into a prefix puts the program in bin and its help and sample start-up files in
# share/pelmo, where the program looks for them beside itself.
# Arguments: the program, the cmake program, the build folder.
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
