#!/usr/bin/env bash
# screenshot-windows.sh [OUTPUT.png]: the Windows build's window on the demo world
# (scripts/demo.sh) under Wine and Xvfb, in a Wine desktop of 1280 x 720 (so the window gets
# Wine's Windows-style caption and must fit that screen), after one "去重" of V2.0, with the
# confirmation of breaking its links open: docs/screenshot-windows.png by default. Uses the
# Windows build tree of scripts/test-windows.sh (build/win), in a throw-away prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-docs/screenshot-windows.png}
build=$root/build/win
[ -f "$build/build.ninja" ] || { echo "no Windows build tree: run scripts/test-windows.sh first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
cmake --build "$build" --target quill_screenshot -j "${QUILL_JOBS:-$(nproc)}" >/dev/null
translations=/usr/share/qt6/translations/qtbase_zh_CN.qm
mkdir -p "$build/tests/ui/translations"
cp -u "$translations" "$build/tests/ui/translations/"

work=$(mktemp -d /tmp/quill-winshot.XXXXXX)
xvfb_pid=
if [ "$(id -u)" -eq 0 ]; then
    user=65534
    as_user() { setpriv --reuid=$user --regid=$user --clear-groups env HOME="$work/home" "$@"; }
else
    user=$(id -u)
    as_user() { env HOME="$work/home" "$@"; }
fi
cleanup() {
    as_user "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    as_user "$wineserver" -w </dev/null >/dev/null 2>&1 || true
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"
data=$(scripts/demo.sh --build-only "$work/demo")

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
export WINEPATH="Z:${build//\//\\}\\runtime\\bin"
[ -f "$build/runtime/bin/Qt6Core.dll" ] || { echo "no $build/runtime: run scripts/test-windows.sh first" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] && chown -R $user:$user "$work"
as_user "$wine" wineboot -i </dev/null >/dev/null 2>&1
# Wine's captions and boxes in a font with Chinese letters; the demo world on drive D:.
as_user "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma \
    /d 'WenQuanYi Micro Hei' /f </dev/null >/dev/null 2>&1
as_user "$wineserver" -w </dev/null >/dev/null 2>&1 || true
ln -s "$work/demo" "$WINEPREFIX/dosdevices/d:"
user_name=$(as_user id -un 2>/dev/null || echo nobody)
appdata="$WINEPREFIX/drive_c/users/$user_name/AppData/Roaming/Vexlowmere"
mkdir -p "$appdata"
# The demo's Linux paths as the Windows program reaches them: on drive D:.
python3 - "$work/demo" "$data/Vexlowmere/Quillborne/config.json" "$appdata/config.json" \
    "$work/demo/versions/library.json" <<'PY'
import json, sys
def windows(value):
    if isinstance(value, str) and value.startswith(demo + "/"):
        return "D:" + value[len(demo):].replace("/", "\\")
    if isinstance(value, dict):
        return {k: windows(v) for k, v in value.items()}
    if isinstance(value, list):
        return [windows(v) for v in value]
    return value
demo, config_in, config_out, library = sys.argv[1:]
for source, target in ((config_in, config_out), (library, library)):
    text = json.dumps(windows(json.load(open(source, encoding="utf-8"))), ensure_ascii=False, indent=4)
    open(target, "w", encoding="utf-8").write(text + "\n")
PY
[ "$(id -u)" -eq 0 ] && chown -R $user:$user "$work"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
shot="$work/shot.png"
as_user env DISPLAY="$display" "$wine" explorer /desktop=quillborne,1280x720 \
    "Z:${build//\//\\}\\tests\\ui\\quill_screenshot.exe" --confirm "Z:${shot//\//\\}" \
    </dev/null >"$work/out.txt" 2>&1 &
for _ in $(seq 1 240); do
    [ -s "$shot" ] && break
    sleep 0.5
done
sleep 1
[ -s "$shot" ] || { echo "no screenshot; the program said:" >&2; cat "$work/out.txt" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
cp "$shot" "$out"
echo "Wrote $out"
