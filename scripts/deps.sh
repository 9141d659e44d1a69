#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail
packages=(cmake ninja-build g++ qt6-base-dev libssl-dev fonts-wqy-microhei clang-format clang-tidy
          googletest g++-mingw-w64-x86-64-posix wine64 fusefat dosfstools ntfs-3g
          dpkg-dev lintian qt6-translations-l10n desktop-file-utils mmdebstrap
          clang libclang-rt-14-dev
          zip unzip xz-utils python3)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
