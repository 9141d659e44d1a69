#!/usr/bin/env bash
# Cross-builds the Win32 half of the file-system layer with its GoogleTest suite (mingw-w64) and
# runs it under Wine: in a throw-away prefix, as an unprivileged user (Wine lets root write to
# read-only files), with one persistent wineserver, and with a second drive letter on another
# Linux file system for the cross-volume cases. Safe to run again; leaves only build/win behind.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/win

find_tool() {
    local name
    for name in "$@"; do
        if [ -x "$name" ]; then echo "$name"; return 0; fi
        if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
    done
    return 1
}
wine=$(find_tool /usr/lib/wine/wine64 wine64 wine) || { echo "wine64 is missing (scripts/deps.sh)" >&2; exit 1; }
wineserver=$(find_tool /usr/lib/wine/wineserver wineserver) || { echo "wineserver is missing" >&2; exit 1; }
find_tool x86_64-w64-mingw32-g++-posix >/dev/null || { echo "g++-mingw-w64-x86-64-posix is missing" >&2; exit 1; }

tmp=$(mktemp -d /tmp/quill-wine.XXXXXX)
shm=
server_started=
if [ "$(id -u)" -eq 0 ]; then
    user=65534
    as_user() { setpriv --reuid=$user --regid=$user --clear-groups env HOME="$tmp/home" "$@"; }
else
    user=$(id -u)
    as_user() { env HOME="$tmp/home" "$@"; }
fi
cleanup() {
    if [ -n "$server_started" ]; then
        as_user "$wineserver" -k </dev/null >/dev/null 2>&1 || true
        as_user "$wineserver" -w </dev/null >/dev/null 2>&1 || true
    fi
    rm -rf "$tmp"
    if [ -n "$shm" ]; then rm -rf "$shm"; fi
}
trap cleanup EXIT

export WINEPREFIX=$tmp/prefix
export WINEDEBUG=-all
# Without this a crashing test program would end with exit code 0 in the debugger.
export WINEDLLOVERRIDES=winedbg.exe=d
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$tmp/home"
if [ "$(id -u)" -eq 0 ]; then chown -R $user:$user "$tmp"; fi

# CTest runs every test program through this, as the prefix's owner.
mkdir -p "$build"
cat >"$build/wine-run.sh" <<WRAP
#!/bin/sh
if [ "\$(id -u)" -eq 0 ]; then
    exec setpriv --reuid=$user --regid=$user --clear-groups env HOME="\${QUILL_WINE_HOME:-/tmp}" "$wine" "\$@" </dev/null
fi
exec "$wine" "\$@" </dev/null
WRAP
chmod +x "$build/wine-run.sh"
export QUILL_WINE_HOME=$tmp/home

cmake -S tests/fs/win -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$build/wine-run.sh" >/dev/null
cmake --build "$build"

# The Qt-facing Windows sources cannot link here (no Qt for Windows), but they must compile:
# check them against this machine's Qt headers with the Windows compiler.
qt_headers=$(pkg-config --variable=includedir Qt6Core 2>/dev/null || true)
if [ -z "$qt_headers" ]; then
    qt_headers=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
fi
if [ -n "$qt_headers" ] && [ -d "$qt_headers/QtCore" ]; then
    for source in src/fs/*.cpp src/fs/win/*.cpp; do
        x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror \
            -Wno-attributes -DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN -DQT_NO_KEYWORDS \
            -Isrc -I"$qt_headers" -I"$qt_headers/QtCore" "$source"
    done
fi

# Create the prefix, then let its server exit: drive letters change only while none runs.
as_user "$wine" wineboot -i </dev/null >/dev/null 2>&1
as_user "$wineserver" -w </dev/null >/dev/null 2>&1 || true
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$tmp")" ]; then
    shm=$(mktemp -d /dev/shm/quill-wine.XXXXXX)
    if [ "$(id -u)" -eq 0 ]; then chown $user:$user "$shm"; fi
    ln -s "$shm" "$WINEPREFIX/dosdevices/t:"
    export QUILL_SECOND_VOLUME='T:'
fi

# One persistent server for all test programs (a fresh one per program costs seconds each).
as_user "$wineserver" -p </dev/null >/dev/null 2>&1
server_started=1
# Start Wine's background services now, detached from any pipe: started by the first test
# program they would inherit its output pipe and keep CTest's test discovery waiting.
as_user "$wine" wineboot </dev/null >/dev/null 2>&1

cd "$build"
ctest --output-on-failure -j "$(nproc)"
