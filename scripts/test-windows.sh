#!/usr/bin/env bash
# Cross-builds the whole program and its whole test suite for 64-bit Windows (mingw-w64 posix,
# Release, against the Qt that scripts/qt-windows.sh provides) plus the GoogleTest suite of the raw
# Win32 file calls, and runs both under Wine: in a throw-away prefix, as an unprivileged user (Wine
# lets root write to read-only files), with one persistent wineserver, dot-names shown as Windows
# shows them, and a second drive letter on another Linux file system for the cross-volume cases.
# Ends with one summary line of passed and skipped cases, each skip with its reason.
# Safe to run again; leaves only build/win and build/win-fs behind.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/win
fsbuild=$root/build/win-fs
jobs=${QUILL_JOBS:-$(nproc)}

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
qt=$("$root/scripts/qt-windows.sh")
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")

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
winpath() { echo "Z:${1//\//\\}"; }
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$tmp/home"
if [ "$(id -u)" -eq 0 ]; then chown -R $user:$user "$tmp"; fi

# The Qt DLLs, their plugins and the mingw runtime in one folder the unprivileged user can read
# (the Qt cache may sit in root's home), laid out as Qt looks for its plugins: <folder>/plugins
# beside <folder>/bin.
runtime=$build/runtime
mkdir -p "$runtime/bin" "$runtime/plugins"
cp -u "$qt"/bin/*.dll "$runtime/bin/"
cp -ru "$qt"/plugins/. "$runtime/plugins/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do cp -u "$gcc_runtime/$dll" "$runtime/bin/"; done
cp -u /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$runtime/bin/"
export WINEPATH=$(winpath "$runtime/bin")

# CTest runs every test program through these, as the prefix's owner. QtTest writes its results
# only to the debugger channel when the process has no console (as under Wine without one), so
# the QtTest programs write a result file that the wrapper prints, and it is kept for the summary.
mkdir -p "$build" "$fsbuild"
rm -rf "$build/wine-logs"
mkdir -p "$build/wine-logs"
chmod 777 "$build/wine-logs"
cat >"$fsbuild/wine-run.sh" <<WRAP
#!/bin/sh
if [ "\$(id -u)" -eq 0 ]; then
    exec setpriv --reuid=$user --regid=$user --clear-groups env HOME="\${QUILL_WINE_HOME:-/tmp}" "$wine" "\$@" </dev/null
fi
exec "$wine" "\$@" </dev/null
WRAP
cat >"$build/wine-run.sh" <<WRAP
#!/bin/bash
log="$build/wine-logs/\$(basename "\$1" .exe).\$\$.log"
args=("\$@")
case "\$1" in
    */tests/*) args+=(-o "Z:\${log//\//\\\\},txt") ;;
esac
if [ "\$(id -u)" -eq 0 ]; then
    setpriv --reuid=$user --regid=$user --clear-groups env HOME="\${QUILL_WINE_HOME:-/tmp}" "$wine" "\${args[@]}" </dev/null
else
    "$wine" "\${args[@]}" </dev/null
fi
status=\$?
[ -f "\$log" ] && tr -d '\\r' <"\$log"
exit \$status
WRAP
chmod +x "$build/wine-run.sh" "$fsbuild/wine-run.sh"
export QUILL_WINE_HOME=$tmp/home

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S tests/fs/win -B "$fsbuild" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$fsbuild/wine-run.sh" >/dev/null
cmake --build "$fsbuild" -j "$jobs"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILL_WERROR=$werror \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-qt.cmake" -DQUILL_QT_WINDOWS="$qt" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$build/wine-run.sh" >/dev/null
cmake --build "$build" -j "$jobs"

# Create the prefix, show dot-names as Windows does, then let its server exit: drive letters
# change only while none runs.
as_user "$wine" wineboot -i </dev/null >/dev/null 2>&1
as_user "$wine" reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f </dev/null >/dev/null 2>&1
as_user "$wineserver" -w </dev/null >/dev/null 2>&1 || true
if [ -n "${QUILL_SECOND_VOLUME_DIR:-}" ]; then
    # A caller's folder on another file system (scripts/test-ntfs.sh: a real NTFS volume).
    if [ "$(id -u)" -eq 0 ]; then chown $user:$user "$QUILL_SECOND_VOLUME_DIR" 2>/dev/null || true; fi
    ln -s "$QUILL_SECOND_VOLUME_DIR" "$WINEPREFIX/dosdevices/t:"
    export QUILL_SECOND_VOLUME='T:'
elif [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$tmp")" ]; then
    shm=$(mktemp -d /dev/shm/quill-wine.XXXXXX)
    if [ "$(id -u)" -eq 0 ]; then chown $user:$user "$shm"; fi
    ln -s "$shm" "$WINEPREFIX/dosdevices/t:"
    export QUILL_SECOND_VOLUME='T:'
fi

# One persistent server for all test programs (a fresh one per program costs seconds each).
as_user "$wineserver" -p </dev/null >/dev/null 2>&1
server_started=1
# Start Wine's background services now, detached from any pipe: started by the first test
# program they would inherit its output pipe and keep CTest waiting.
as_user "$wine" wineboot </dev/null >/dev/null 2>&1

status=0
# QUILL_WINDOWS_TESTS: a CTest regular expression choosing some of the QtTest programs.
(cd "$fsbuild" && ctest --output-on-failure -j "$jobs") || status=1
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300 \
    ${QUILL_WINDOWS_TESTS:+-R "$QUILL_WINDOWS_TESTS"}) || status=1

# QUILL_WINDOWS_SOAK=N: N crash trials each of the apply and of link breaking, the child ended by
# TerminateProcess at a random moment (bench/soak_dedup.sh is the Linux driver).
if [ -n "${QUILL_WINDOWS_SOAK:-}" ]; then
    mkdir -p "$tmp/soak"
    if [ "$(id -u)" -eq 0 ]; then chown $user:$user "$tmp/soak"; fi
    for mode in apply break; do
        echo "== Windows crash trials: $mode"
        as_user "$wine" "$build/tests/dedup/dedup_crash_helper.exe" soak "$QUILL_WINDOWS_SOAK" \
            "$(winpath "$tmp/soak")" "$mode" </dev/null | tr -d '\r' || status=1
    done
fi

# QtTest's per-program totals and every skip with its reason.
shopt -s nullglob
logs=("$build"/wine-logs/*.log)
passed=0
skipped=0
failed=0
for log in "${logs[@]}"; do
    read -r p f s < <(sed -n 's/^Totals: \([0-9]*\) passed, \([0-9]*\) failed, \([0-9]*\) skipped.*/\1 \2 \3/p' "$log" | tr -d '\r' | tail -n 1) || continue
    passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + s))
done
if [ ${#logs[@]} -gt 0 ]; then
    grep -h -A1 '^SKIP   :' "${logs[@]}" | tr -d '\r' | grep -v '^--$' | paste -d ' ' - - |
        sed -e 's/^SKIP   : */  skipped: /' -e 's/ *[^ ]*([0-9]*) : failure location$//' | sort -u || true
fi
echo "Windows suite under Wine: $passed passed, $skipped skipped, $failed failed (QtTest cases)"
exit $status
