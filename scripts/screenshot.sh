#!/usr/bin/env bash
# screenshot.sh [--versions N] [OUTPUT.png [CHART.png [STEAM.png]]]: renders the main window on
# the demo world of scripts/demo.sh with N versions (30 by default, as a library used for years;
# 2 gives the small demo) offscreen, on one screen of 1280 x 720 with the window at the size it
# first opens with there, and saves it, by default as docs/screenshot.png, the disk-use picture
# (every version's bar, at the height that shows them all) as docs/disk-usage.png, and the top
# of the window with the bar before a Steam update as docs/steam-update.png (a second run, with
# a Steam client in the home folder whose manifest announces an update). Needs a CJK font
# (fonts-wqy-microhei, installed by scripts/deps.sh) for the Chinese texts.
set -euo pipefail
cd "$(dirname "$0")/.."
versions=30
if [ "${1:-}" = "--versions" ]; then
    versions=${2:?usage: $0 [--versions N] [OUTPUT.png [CHART.png [STEAM.png]]]}
    shift 2
fi
out=${1:-docs/screenshot.png}
chart=${2:-$(dirname "$out")/disk-usage.png}
steam=${3:-$(dirname "$out")/steam-update.png}
scripts/deps.sh
scripts/build.sh default >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/quillborne-shot.XXXXXX")
trap 'rm -rf "$work"' EXIT
data_parent=$(scripts/demo.sh --versions "$versions" --build-only "$work/demo")
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
mkdir -p "$(dirname "$out")"
# The plugin's own screen is 800 x 800.
screens=$work/screens.json
printf '{"screens": [{"name": "shot", "x": 0, "y": 0, "width": 1280, "height": 720, %s}]}\n' \
    '"logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0' >"$screens"
shot() {
    env -u APPDATA -u QT_QPA_PLATFORMTHEME HOME="$work" XDG_DATA_HOME="$data_parent" \
        XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM="offscreen:configfile=$screens" \
        build/default/tests/ui/quill_screenshot "$@" 2> >(grep -v propagateSizeHints >&2)
}
shot "$out" "$chart"

# Steam's client in the home folder: the game at build 14812345, an update to 15000001 queued,
# and Steam set to keep the game always up to date.
client="$work/.local/share/Steam"
mkdir -p "$client/steamapps/common/7 Days To Die"
printf '"AppState"\n{\n\t"appid"\t\t"251570"\n\t"StateFlags"\t\t"6"\n\t"installdir"\t\t"7 Days To Die"\n\t"buildid"\t\t"14812345"\n\t"TargetBuildID"\t\t"15000001"\n\t"AutoUpdateBehavior"\t\t"0"\n\t"UserConfig"\n\t{\n\t\t"language"\t\t"schinese"\n\t}\n\t"MountedConfig"\n\t{\n\t\t"language"\t\t"schinese"\n\t}\n}\n' \
    >"$client/steamapps/appmanifest_251570.acf"
mkdir -p "$(dirname "$steam")"
shot "$work/with-steam.png" "" "$steam"
echo "Wrote $out, $chart and $steam"
