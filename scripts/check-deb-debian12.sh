#!/usr/bin/env bash
# check-deb-debian12.sh [DEB]: proves the Debian package's dependencies are complete. Makes a
# clean Debian 12 (bookworm) root with mmdebstrap (apt and its essentials only), installs the
# package there with `apt-get install --no-install-recommends ./quillborne_….deb`, starts the
# program offscreen in that root with an empty home for a few seconds, and checks that it ran
# (still running, not crashed or missing a library), wrote its application log, and loaded
# Qt's Chinese translations and found a CJK font.
#
# DEB defaults to the newest dist/quillborne_*.deb (scripts/package-deb.sh makes it). Needs
# root and the Debian mirror (DEBIAN_MIRROR, default the one apt uses here); takes about two
# minutes, most of it downloading. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:-$(ls -t dist/quillborne_*_amd64.deb 2>/dev/null | head -1)}
[ -f "$deb" ] || { echo "no package; run scripts/package-deb.sh first" >&2; exit 1; }
deb=$(realpath "$deb")
mirror=${DEBIAN_MIRROR:-$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources \
    2>/dev/null || true)}
mirror=${mirror:-http://deb.debian.org/debian}
command -v mmdebstrap >/dev/null || scripts/deps.sh

work=$(mktemp -d /tmp/quillborne-debian12.XXXXXX)
trap 'rm -rf "$work"' EXIT
name=$(basename "$deb")
# Everything runs inside mmdebstrap's hooks, where /proc, /sys and /dev are mounted in the root.
mmdebstrap --variant=apt --mode=root \
    --customize-hook="copy-in '$deb' /root" \
    --customize-hook="chroot \"\$1\" sh -c 'cd /root && apt-get install -y -q --no-install-recommends ./$name'" \
    --customize-hook="chroot \"\$1\" sh -c 'ldd /usr/bin/quillborne | grep \"not found\" && exit 1; true'" \
    --customize-hook="chroot \"\$1\" sh -c 'mkdir -p /tmp/home /tmp/run && chmod 700 /tmp/run && cd /tmp/home && env -i HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/run PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen timeout 8 quillborne >/tmp/home/stderr.txt 2>&1; echo \$? >/tmp/home/status'" \
    --customize-hook="chroot \"\$1\" sh -c 'fc-list :lang=zh family | head -1 >/tmp/home/cjk-font'" \
    --customize-hook="copy-out /tmp/home '$work'" \
    bookworm "$work/root.tar" "$mirror"

status=$(cat "$work/home/status")
log=$work/home/.local/share/Vexlowmere/Quillborne/logs/app.log
echo "--- exit status after 8 s: $status (124: still running, stopped by timeout)"
echo "--- standard error:"
cat "$work/home/stderr.txt"
echo "--- application log:"
cat "$log" 2>/dev/null || echo "(none)"
echo "--- CJK font: $(cat "$work/home/cjk-font")"
ok=1
[ "$status" = 124 ] || { echo "FAIL: the program did not keep running" >&2; ok=0; }
grep -q 'Qt translations loaded from' "$log" 2>/dev/null ||
    { echo "FAIL: no application log with the translations line" >&2; ok=0; }
[ -s "$work/home/cjk-font" ] || { echo "FAIL: no CJK font" >&2; ok=0; }
[ $ok = 1 ] && echo "Debian 12: the package installs, starts and writes its log"
[ $ok = 1 ]
