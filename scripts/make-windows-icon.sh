#!/usr/bin/env bash
# make-windows-icon.sh: renders the program's SVG icon at the sizes Windows asks for (title bar,
# taskbar, Explorer's views at 100-250 %) and packs them into packaging/windows/quillborne.ico,
# one PNG-compressed image per size (read by Windows Vista and later). Run it after changing the
# SVG and commit the result; it needs rsvg-convert (Debian's librsvg2-bin) and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
svg=packaging/linux/icons/hicolor/scalable/apps/quillborne.svg
out=packaging/windows/quillborne.ico
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sizes=(16 20 24 32 40 48 64 256)
for size in "${sizes[@]}"; do
    rsvg-convert -w "$size" -h "$size" -o "$tmp/$size.png" "$svg"
done
python3 - "$out" "${sizes[@]/#/$tmp/}" <<'PY'
import struct, sys
out, pngs = sys.argv[1], [p + ".png" for p in sys.argv[2:]]
images = []
for path in pngs:
    data = open(path, "rb").read()
    width, height = struct.unpack(">II", data[16:24])  # the IHDR chunk
    images.append((width, height, data))
header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries, blobs = b"", b""
for width, height, data in images:
    # 256 is written as 0; planes 1, 32 bits per pixel.
    entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
    blobs += data
    offset += len(data)
open(out, "wb").write(header + entries + blobs)
PY
echo "$out: ${#sizes[@]} sizes, $(stat -c %s "$out") bytes"
