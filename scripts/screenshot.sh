#!/usr/bin/env bash
# screenshot.sh [OUTPUT.png [CHART.png]]: renders the main window on the demo world
# (scripts/demo.sh) offscreen and saves it, by default as docs/screenshot.png, and the disk-use
# picture as docs/disk-usage.png. Needs a CJK font
# (fonts-wqy-microhei, installed by scripts/deps.sh) for the Chinese texts.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot.png}
chart=${2:-$(dirname "$out")/disk-usage.png}
scripts/deps.sh
scripts/build.sh default >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/quillborne-shot.XXXXXX")
trap 'rm -rf "$work"' EXIT
data_parent=$(scripts/demo.sh --build-only "$work/demo")
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
mkdir -p "$(dirname "$out")"
env -u APPDATA -u QT_QPA_PLATFORMTHEME HOME="$work" XDG_DATA_HOME="$data_parent" \
    XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    build/default/tests/ui/quill_screenshot "$out" "$chart" 2> >(grep -v propagateSizeHints >&2)
echo "Wrote $out and $chart"
