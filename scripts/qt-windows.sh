#!/usr/bin/env bash
# Prints the folder of Qt 6.4.2 for 64-bit Windows (mingw-w64 posix) that the Windows build uses,
# getting it first if needed: QUILL_QT_WINDOWS when set; else a cache outside the checkout, filled
# from a prebuilt qt-6.4.2-mingw64-posix.tar.xz beside the checkout when there is one, else built
# from Debian's qt6-base source with scripts/build-qt-mingw.sh (30-60 minutes on 2 cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usable() { [ -f "$1/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -f "$1/bin/Qt6Core.dll" ]; }

if [ -n "${QUILL_QT_WINDOWS:-}" ]; then
    usable "$QUILL_QT_WINDOWS" || { echo "QUILL_QT_WINDOWS=$QUILL_QT_WINDOWS holds no Qt for Windows" >&2; exit 1; }
    echo "$QUILL_QT_WINDOWS"
    exit 0
fi

cache=${XDG_CACHE_HOME:-$HOME/.cache}/quillborne
dir=$cache/qt-6.4.2-mingw64
if usable "$dir"; then echo "$dir"; exit 0; fi

mkdir -p "$cache"
# One filler at a time; a second caller waits and then finds the cache full.
exec 9>"$cache/.qt-6.4.2-mingw64.lock"
flock 9
if usable "$dir"; then echo "$dir"; exit 0; fi

work=$(mktemp -d "$cache/.qt-fill.XXXXXX")
trap 'rm -rf "$work"' EXIT
tarball=
for candidate in "$root/../shared/toolchains" "$root/../toolchains" "$root/../../shared/toolchains"; do
    if [ -f "$candidate/qt-6.4.2-mingw64-posix.tar.xz" ]; then
        tarball=$candidate/qt-6.4.2-mingw64-posix.tar.xz
        break
    fi
done
if [ -n "$tarball" ]; then
    echo "Unpacking $tarball into $dir" >&2
    tar -xJf "$tarball" -C "$work"
    built=$work/qt6-mingw
else
    echo "Building Qt 6.4.2 for Windows into $dir (30-60 minutes on 2 cores)" >&2
    built=$work/qt6-mingw
    "$root/scripts/build-qt-mingw.sh" "$built" >&2
fi
usable "$built" || { echo "the Qt for Windows in $built is incomplete" >&2; exit 1; }
rm -rf "$dir"
mv "$built" "$dir"
echo "$dir"
