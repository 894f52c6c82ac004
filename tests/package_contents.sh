#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks that it holds the program, its help
# file, the example start-up file and the man page where the installed program looks for them.
set -euo pipefail
build=$1
cd "$build"
rm -f pelmo_*.deb
cpack -G DEB >/dev/null
package=$(ls pelmo_*.deb)
contents=$(dpkg-deb -c "$package" | awk '{print $6}')
for file in ./usr/bin/pelmo ./usr/share/pelmo/pelmo.hlp ./usr/share/pelmo/pelmo.rc.example \
            ./usr/share/man/man1/pelmo.1; do
    grep -qxF "$file" <<<"$contents" || { echo "missing from $package: $file" >&2; exit 1; }
done
echo "$package holds every file"
