#!/usr/bin/env bash
# check_install.sh BUILD_DIR PREFIX [TRANSLATION]: installs the build into a fresh PREFIX and
# checks what a desktop needs of it: the program and the libraries it loads, the desktop entry
# with its names and categories, every icon size (a PNG of the stated size), Qt's Chinese
# translations (when the build found them), the manual page and the copyright note.
set -uo pipefail
build=$1 prefix=$2 translation=${3:-}
rm -rf "$prefix"
if ! cmake --install "$build" --prefix "$prefix" >/dev/null; then
    echo "FAIL: cmake --install"
    exit 1
fi
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

exe=$prefix/bin/quillborne
if [ -x "$exe" ]; then
    missing=$(ldd "$exe" | grep 'not found')
    [ -z "$missing" ] || fail "libraries not found: $missing"
else
    fail "bin/quillborne missing"
fi

desktop=$prefix/share/applications/quillborne.desktop
if [ -f "$desktop" ]; then
    for line in '[Desktop Entry]' 'Type=Application' 'Name=Quillborne' 'Exec=quillborne' \
        'Icon=quillborne' 'Categories=Game;Utility;'; do
        grep -qFx -- "$line" "$desktop" || fail "desktop entry lacks $line"
    done
    grep -qE '^Name\[zh_CN\]=.*[^ -~]' "$desktop" || fail "desktop entry has no Chinese name"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop" | grep -v ': hint: ' && fail "desktop-file-validate"
    fi
else
    fail "desktop entry missing"
fi

for size in 16 22 24 32 48 64 128 256 512; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/quillborne.png
    if [ -f "$png" ]; then
        # Signature, then the IHDR chunk's width and height (big-endian) at bytes 16 and 20.
        head=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
        width=$((16#${head:32:8})) height=$((16#${head:40:8}))
        [ "${head:0:16}" = 89504e470d0a1a0a ] && [ $width = $size ] && [ $height = $size ] ||
            fail "icon ${size}x${size} is ${width}x${height}"
    else
        fail "icon ${size}x${size} missing"
    fi
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/quillborne.svg" ] || fail "SVG icon missing"
if [ -n "$translation" ]; then
    cmp -s "$translation" "$prefix/share/quillborne/translations/qtbase_zh_CN.qm" ||
        fail "Qt's Chinese translations missing"
fi
gzip -t "$prefix/share/man/man6/quillborne.6.gz" 2>/dev/null || fail "manual page missing"
[ -s "$prefix/share/doc/quillborne/copyright" ] || fail "copyright missing"

rm -rf "$prefix"
if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "install layout: all in place"
