#!/usr/bin/env bash
# package-windows.sh [--check]: makes dist/quillborne-<version>-win64.zip, a portable folder that
# runs on 64-bit Windows as it is: quillborne.exe, the Qt DLLs it needs, the platform plugin, the
# windowsvista style, the mingw runtime DLLs, Qt's own Chinese texts and a qt.conf that points Qt
# at them; every DLL stripped. --check refuses a zip over 12 MB, reads the exe's resources back
# (manifest, icon sizes, version information; scripts/pe-resources.py), then unzips it into an
# empty folder and starts it under Wine in a fresh prefix with no WINEPATH and no QT_PLUGIN_PATH,
# offscreen, and waits for its application log under the prefix's AppData\Roaming\Vexlowmere,
# which must say that Qt's Chinese texts were loaded: only a self-contained folder gets that far.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/win
check=
[ "${1:-}" = "--check" ] && check=1

find_tool() {
    local name
    for name in "$@"; do
        if [ -x "$name" ]; then echo "$name"; return 0; fi
        if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
    done
    return 1
}
qt=$("$root/scripts/qt-windows.sh")
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
translations=/usr/share/qt6/translations/qtbase_zh_CN.qm
[ -f "$translations" ] || { echo "$translations is missing (qt6-translations-l10n, scripts/deps.sh)" >&2; exit 1; }
version=$(sed -n 's/^project(Quillborne VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

# The same tree as scripts/test-windows.sh builds, so CI compiles the program once.
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILL_WERROR=$werror \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-qt.cmake" -DQUILL_QT_WINDOWS="$qt" >/dev/null
fi
cmake --build "$build" --target quillborne -j "${QUILL_JOBS:-$(nproc)}"

name=quillborne-$version-win64
stage=$(mktemp -d /tmp/quill-package.XXXXXX)
trap 'rm -rf "$stage"' EXIT
dir=$stage/$name
mkdir -p "$dir/plugins/platforms" "$dir/plugins/styles" "$dir/translations"
x86_64-w64-mingw32-strip -o "$dir/quillborne.exe" "$build/src/quillborne.exe"
# Every DLL the program and the plugins import, found among Qt's and the mingw runtime's.
cp "$qt/plugins/platforms/qwindows.dll" "$qt/plugins/platforms/qoffscreen.dll" "$dir/plugins/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dir/plugins/styles/"
search=("$qt/bin" "$gcc_runtime" /usr/x86_64-w64-mingw32/lib)
pending=("$dir/quillborne.exe" "$dir"/plugins/*/*.dll)
while [ ${#pending[@]} -gt 0 ]; do
    file=${pending[0]}
    pending=("${pending[@]:1}")
    while read -r dll; do
        [ -f "$dir/$dll" ] && continue
        for folder in "${search[@]}"; do
            if [ -f "$folder/$dll" ]; then
                cp "$folder/$dll" "$dir/$dll"
                pending+=("$dir/$dll")
                break
            fi
        done
    done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
# Debug symbols and symbol tables are half the folder's size and no use to a player.
find "$dir" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
cp "$translations" "$dir/translations/"
printf '[Paths]\nPrefix=.\nPlugins=plugins\nTranslations=translations\n' >"$dir/qt.conf"

mkdir -p dist
rm -f "dist/$name.zip"
(cd "$stage" && zip -qr -X "$root/dist/$name.zip" "$name")
echo "dist/$name.zip: $(du -h "dist/$name.zip" | cut -f1), $(find "$dir" -type f | wc -l) files"
[ -n "$check" ] || exit 0

# A player downloads it: stripped, the folder stays well under 12 MB.
size=$(stat -c %s "dist/$name.zip")
if [ "$size" -gt 12000000 ]; then
    echo "zip check failed: dist/$name.zip is $size bytes, more than 12,000,000" >&2
    exit 1
fi

# The resources a Windows user meets (Explorer's icon and file properties, the manifest's
# settings), read back from the packaged exe. The project's version has two parts: 0.1 is 0.1.0.
resources=$(python3 "$root/scripts/pe-resources.py" "$dir/quillborne.exe") || {
    echo "zip check failed: quillborne.exe has no resources" >&2; exit 1; }
for expected in "manifest requestedExecutionLevel asInvoker" \
    "manifest supportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" \
    "manifest longPathAware true" "manifest dpiAwareness PerMonitorV2" \
    "manifest activeCodePage UTF-8" \
    "icon 16x16 png" "icon 32x32 png" "icon 48x48 png" "icon 256x256 png" \
    "fixed FileVersion $version.0.0" "version CompanyName Vexlowmere" \
    "version ProductName Quillborne" "version FileDescription 七日杀版本与存档管家" \
    "version FileVersion $version.0" "version ProductVersion $version.0"; do
    if ! grep -qxF "$expected" <<<"$resources"; then
        echo "zip check failed: quillborne.exe lacks the resource \"$expected\"; it has:" >&2
        echo "$resources" >&2
        exit 1
    fi
done
echo "resources of quillborne.exe: manifest, $(grep -c '^icon ' <<<"$resources") icon sizes, version $version.0"

wine=$(find_tool /usr/lib/wine/wine64 wine64 wine) || { echo "wine64 is missing" >&2; exit 1; }
wineserver=$(find_tool /usr/lib/wine/wineserver wineserver) || { echo "wineserver is missing" >&2; exit 1; }
tmp=$(mktemp -d /tmp/quill-zipcheck.XXXXXX)
app_pid=
if [ "$(id -u)" -eq 0 ]; then
    user=65534
    as_user() { setpriv --reuid=$user --regid=$user --clear-groups env HOME="$tmp/home" "$@"; }
else
    user=$(id -u)
    as_user() { env HOME="$tmp/home" "$@"; }
fi
cleanup_check() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
    as_user "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    as_user "$wineserver" -w </dev/null >/dev/null 2>&1 || true
    rm -rf "$tmp" "$stage"
}
trap cleanup_check EXIT
mkdir -p "$tmp/home" "$tmp/unpacked"
(cd "$tmp/unpacked" && unzip -q "$root/dist/$name.zip")
[ "$(id -u)" -eq 0 ] && chown -R $user:$user "$tmp"
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM_PLUGIN_PATH DISPLAY WAYLAND_DISPLAY
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
as_user "$wine" wineboot -i </dev/null >/dev/null 2>&1
user_name=$(as_user id -un 2>/dev/null || echo nobody)
log="$WINEPREFIX/drive_c/users/$user_name/AppData/Roaming/Vexlowmere/logs/app.log"
as_user "$wine" "$tmp/unpacked/$name/quillborne.exe" -platform offscreen </dev/null >"$tmp/out.txt" 2>&1 &
app_pid=$!
for _ in $(seq 1 120); do
    [ -s "$log" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.5
done
if [ ! -s "$log" ]; then
    echo "zip check failed: no application log at $log" >&2
    cat "$tmp/out.txt" >&2
    exit 1
fi
# The start-up line that names where Qt's Chinese texts came from: the folder's own copy.
if ! grep -q "Qt translations loaded from" "$log"; then
    echo "zip check failed: the program did not load the packaged qtbase_zh_CN.qm" >&2
    cat "$log" >&2
    exit 1
fi
echo "zip check passed: the unpacked program wrote $(basename "$log") under AppData\\Roaming\\Vexlowmere"
