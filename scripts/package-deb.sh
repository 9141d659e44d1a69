#!/usr/bin/env bash
# package-deb.sh: builds a release tree in build/package with Debian's hardening flags, makes
# dist/quillborne_<version>_amd64.deb with `cpack -G DEB` and checks it with lintian (an error
# fails the script). Install the result with: sudo apt-get install ./dist/quillborne_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=build/package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILL_BUILD_TESTS=OFF
fi
cmake --build "$dir" -j "$(nproc)"
rm -f "$dir"/quillborne_*.deb
(cd "$dir" && cpack -G DEB)
mkdir -p dist
deb=$(ls "$dir"/quillborne_*.deb)
cp "$deb" dist/
deb=dist/$(basename "$deb")
set +e
report=$(lintian --fail-on error "$deb" 2>&1)
status=$?
set -e
# Its note about running as root is noise here.
printf '%s\n' "$report" | grep -v 'running with root privileges' || true
if [ $status -ne 0 ]; then
    echo "lintian: errors in $deb" >&2
    exit 1
fi
echo "$deb"
