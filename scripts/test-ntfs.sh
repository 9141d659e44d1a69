#!/usr/bin/env bash
# The hard-link tests on a real NTFS volume: a small image made with mkntfs, attached with losetup
# and mounted with ntfs-3g (type fuseblk). Runs the dedup, link-breaking, usage and import tests
# of the native build with their folders there (QUILL_TEST_ROOT); with QUILL_NTFS_WINDOWS=1 also
# the Windows suite's second-drive cases under Wine with drive T: on it (Wine 8.0 finds no volume
# path for such a drive: those cases fail for Wine's reasons, so this part is off by default).
# Where the machine allows no loop device or FUSE (not root, no /dev/loop-control, no /dev/fuse,
# no ntfs-3g) it says so and exits 0 without running anything: a skipped leg, never a silent one.
# Usage: scripts/test-ntfs.sh [build dir=build/default]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/default}
size_mb=${QUILL_NTFS_MB:-192}

skip() {
    echo "NTFS leg SKIPPED: $*"
    exit 0
}
[ "$(id -u)" -eq 0 ] || skip "needs root for losetup and mount"
for tool in mkntfs ntfs-3g losetup; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (scripts/deps.sh installs ntfs-3g)"
done
[ -e /dev/loop-control ] || skip "no loop devices here (/dev/loop-control)"
[ -e /dev/fuse ] || skip "no FUSE here (/dev/fuse)"

work=$(mktemp -d /tmp/quill-ntfs.XXXXXX)
mnt=$work/mnt
loop=
loop_mode=
cleanup() {
    if mountpoint -q "$mnt" 2>/dev/null; then umount "$mnt" || umount -l "$mnt" || true; fi
    if [ -n "$loop_mode" ]; then chmod "$loop_mode" "$loop" || true; fi
    if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

truncate -s "${size_mb}M" "$work/ntfs.img"
mkntfs -F -Q -q -L quill-ntfs "$work/ntfs.img" >/dev/null 2>&1
loop=$(losetup -f --show "$work/ntfs.img" 2>/dev/null) || skip "losetup could not attach the image"
mkdir -p "$mnt"
# With POSIX modes kept, as the tests set and read them.
ntfs-3g -o permissions "$loop" "$mnt" 2>/dev/null ||
    skip "ntfs-3g could not mount $loop (FUSE refused)"
type=$(stat -f -c %T "$mnt")
[ "$type" = fuseblk ] || { echo "NTFS leg: $mnt mounted as $type, not fuseblk" >&2; exit 1; }
echo "NTFS leg: ${size_mb} MB image on $loop mounted at $mnt ($type)"

mkdir -p "$mnt/native"
# Wine reads the volume's serial and label from the device itself, as the unprivileged user the
# Windows suite runs as.
loop_mode=$(stat -c %a "$loop")
chmod o+r "$loop"
[ -d "$build" ] || scripts/build.sh default
status=0
start=$(date +%s)
(cd "$build" && QUILL_TEST_ROOT="$mnt/native" ctest --output-on-failure -j 4 \
    -R '^test_(dedup|usage|libraryusage|walk|import|hardlinks|diskops|fileuse|dedup_commands)$') ||
    status=1
echo "NTFS leg: native tests took $(($(date +%s) - start)) s"

if [ "${QUILL_NTFS_WINDOWS:-0}" = 0 ]; then
    echo "NTFS leg: the Windows second-drive cases on NTFS are NOT run (QUILL_NTFS_WINDOWS=1 runs"
    echo "  them): under wine 8.0 GetVolumePathNameW fails for a drive on a fuseblk mount, so"
    echo "  test_paths' volume cases and WinFs.AcrossVolumes fail there for Wine's reasons"
else
    # Drive T: is the volume's root: Wine finds a drive's volume by its mount point.
    start=$(date +%s)
    QUILL_SECOND_VOLUME_DIR="$mnt" QUILL_WINDOWS_TESTS='^test_(paths|dedup|hardlinks|diskops)$' \
        scripts/test-windows.sh || status=1
    echo "NTFS leg: Windows second-drive cases took $(($(date +%s) - start)) s"
fi
exit $status
