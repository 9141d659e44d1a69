#!/usr/bin/env bash
# demo.sh [path-to-binary]: builds a small demo world in a new temporary folder and starts the
# program on it. The program takes no options: it finds its data folder (and so "config.json")
# through XDG_DATA_HOME (APPDATA on Windows-like shells), which is all this script sets.
#
# demo.sh --build-only DIR: only builds the demo world in DIR (created, must not exist yet) and
# prints the data folder's parent to pass as XDG_DATA_HOME.
#
# demo.sh --versions N ...: N versions (2 to 90) instead of two, as a library used for years
# looks: V1.0, V1.1, ... with V1.0 the base; all but every fifth already share the base's
# common files by hard links (as after "去重"), and each holds game data of its own of a size
# that differs from version to version. About 2 to 5 MB a version, most of it shared.
#
# The world: a version root with two versions (V1.4, the base, and V2.0; a few MB each, sharing
# most files so that "去重" has something to do) made from the stand-in game, a game save folder,
# and a save library with saves of several versions: one upgraded from V1.4 to V2.0, one with a
# non-standard name (the program offers to rename it), one of a version nobody has, and one whose
# generated world exists only in the library's "GeneratedWorlds". Every save's world is complete
# somewhere the launch looks (shipped with the versions, the game's or the library's
# "GeneratedWorlds"), so each one starts with the stand-in game.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

build_only=
count=2
if [ "${1:-}" = "--versions" ]; then
    if [ $# -lt 2 ] || ! [ "$2" -ge 2 ] 2>/dev/null || [ "$2" -gt 90 ]; then
        echo "usage: $0 --versions N (2 to 90) [--build-only DIR] [binary]" >&2
        exit 2
    fi
    count=$2
    shift 2
fi
if [ "${1:-}" = "--build-only" ]; then
    [ $# -ge 2 ] || { echo "usage: $0 --build-only DIR" >&2; exit 2; }
    build_only=1
    demo=$2
    shift 2
    [ ! -e "$demo" ] || { echo "demo.sh: $demo exists already" >&2; exit 2; }
    mkdir -p "$demo"
else
    demo=$(mktemp -d "${TMPDIR:-/tmp}/quillborne-demo.XXXXXX")
fi
demo=$(cd "$demo" && pwd)
binary=${1:-$repo/build/default/src/quillborne}

windows_like=
case "$(uname -s)" in
MINGW* | MSYS* | CYGWIN*) windows_like=1 ;;
esac

# Paths as the program stores them (backslashes on Windows).
native() {
    if [ -n "$windows_like" ] && command -v cygpath >/dev/null; then cygpath -w "$1"; else printf '%s' "$1"; fi
}
json_string() {
    local s=${1//\\/\\\\}
    s=${s//\"/\\\"}
    printf '"%s"' "$s"
}
# A few MB of reproducible bytes: the text repeated.
fill() { # fill FILE KIB TEXT
    mkdir -p "$(dirname "$1")"
    { yes "$3" || true; } | head -c "$(($2 * 1024))" >"$1"
}

# A game folder from the stand-in game.
make_version() { # make_version DIR "V 1.4 (b8)" UNIQUE-TEXT
    local dir=$1
    mkdir -p "$dir/7DaysToDie_Data" "$dir/Data/Config" "$dir/Data/Worlds/Navezgane" \
        "$dir/Data/Worlds/Pregen06"
    cp "$repo/tests/standin/7DaysToDie.sh" "$dir/7DaysToDie.exe"
    chmod +x "$dir/7DaysToDie.exe"
    printf 'VERSION=%s\nCOMPAT=%s\nUSERDATA=%s\nLOAD=auto\nSTEP_MS=300\n' "$2" "${2% (*}" \
        "$demo/game/7DaysToDie" >"$dir/standin.conf"
    # Shared with the other version byte for byte.
    fill "$dir/Data/Worlds/Navezgane/map.bin" 2048 "navezgane terrain tile"
    fill "$dir/Data/Worlds/Pregen06/dtm.raw" 256 "pregen06 heights"
    fill "$dir/Data/Config/items.xml" 512 "<item name=\"gunPistol\"/>"
    fill "$dir/7DaysToDie_Data/sharedassets0.assets" 1024 "shared asset block"
    # Different in every version.
    fill "$dir/7DaysToDie_Data/resources.assets" 768 "$3"
    # The shipped worlds are complete: a world is found by its "main.ttw".
    write_ttw "$dir/Data/Worlds/Navezgane/main.ttw" "$2"
    write_ttw "$dir/Data/Worlds/Pregen06/main.ttw" "$2"
}

# A save: "main.ttw" with the game's header ("ttw\0", 4 bytes, length byte, version text).
write_ttw() { # write_ttw FILE VERSION-TEXT
    mkdir -p "$(dirname "$1")"
    {
        printf 'ttw\000\001\002\003\004'
        # shellcheck disable=SC2059 # the length byte, written as an octal escape
        printf "\\$(printf '%03o' "${#2}")"
        printf '%s' "$2"
        head -c 120 /dev/zero
    } >"$1"
}
make_save() { # make_save DIR VERSION "YYYY-mm-dd HH:MM:SS" [BACKUP-VERSION]
    write_ttw "$1/main.ttw" "$2"
    fill "$1/players/76561198000000000.ttp" 64 "player $2"
    fill "$1/Region/r.0.0.7rg" 256 "region $2"
    if [ -n "${4:-}" ]; then
        write_ttw "$1/main.ttw.ext.bak" "$4"
    fi
    touch -d "$3" "$1/main.ttw"
}

versions=$demo/versions
v14=$versions/7\ Days\ To\ DieV1.4
v20=$versions/7\ Days\ To\ DieV2.0
# One library.json entry: version_entry ID LABEL DETECTED PATH IS-BASE
version_entry() {
    cat <<JSON
        {
            "detectedVersion": "$3",
            "fileCount": 0,
            "id": "$1",
            "isBase": $5,
            "label": "$2",
            "logicalBytes": 0,
            "manifest": ".meta/$1.manifest.json",
            "path": $(json_string "$(native "$4")"),
            "steamBetaKey": "",
            "steamBuildId": "",
            "volatileSource": false
        }
JSON
}
entries=()
if [ "$count" -eq 2 ]; then
    make_version "$v14" "V 1.4 (b8)" "assets of 1.4"
    make_version "$v20" "V 2.0 (b295)" "assets of 2.0"
    base_id=v1.4
    entries+=("$(version_entry v1.4 V1.4 "V 1.4 (b8)" "$v14" true)")
    entries+=("$(version_entry v2.0 V2.0 "" "$v20" false)")
else
    base_id=v1.0
    for ((i = 0; i < count; i++)); do
        label=V$((1 + i / 10)).$((i % 10))
        dir=$versions/7\ Days\ To\ Die$label
        make_version "$dir" "V $((1 + i / 10)).$((i % 10)) (b$((10 + i * 7)))" "assets of $label"
        # Game data of its own: 256 KiB to 2.5 MiB, differing from the neighbours.
        fill "$dir/Data/Bundles/own.bundle" $((256 * (1 + (i * 7) % 10))) "bundle of $label"
        if ((i > 0 && i % 5 != 0)); then
            base=$versions/7\ Days\ To\ DieV1.0
            for shared in Data/Worlds/Navezgane/map.bin Data/Worlds/Pregen06/dtm.raw \
                Data/Config/items.xml 7DaysToDie_Data/sharedassets0.assets; do
                ln -f "$base/$shared" "$dir/$shared"
            done
        fi
        is_base=false
        ((i > 0)) || is_base=true
        entries+=("$(version_entry "${label,,}" "$label" "" "$dir" $is_base)")
    done
fi

saves=$demo/game/7DaysToDie/Saves
mkdir -p "$saves" "$demo/game/7DaysToDie/GeneratedWorlds"
library=$demo/save-library
make_save "$library/Navezgane/7DTDSaves_V1.4_20250301_140709" "V 1.4 (b8)" "2025-03-01 14:07:09"
make_save "$library/Navezgane/MyBase" "V 1.4 (b8)" "2025-02-14 21:30:00"
make_save "$library/Pregen06/7DTDSaves_V2.0_20250412_203000" "V 2.0 (b295)" \
    "2025-04-12 20:30:00" "V 1.4 (b8)"
make_save "$library/Old Honihebu County/7DTDSaves_V2.0_20250420_091500" "V 2.0 (b295)" \
    "2025-04-20 09:15:00"
make_save "$library/East Nezowa/7DTDSaves_V1.2_20240105_180000" "V 1.2 (b27)" \
    "2024-01-05 18:00:00"
# "East Nezowa" was generated by the game on this machine.
world=$demo/game/7DaysToDie/GeneratedWorlds/East\ Nezowa
write_ttw "$world/main.ttw" "V 1.2 (b27)"
fill "$world/dtm.raw" 512 "east nezowa heights"
# The generated world of "Old Honihebu County" lives only in the library.
world=$library/GeneratedWorlds/Old\ Honihebu\ County
write_ttw "$world/main.ttw" "V 2.0 (b295)"
fill "$world/dtm.raw" 512 "generated heights"
fill "$world/map_info.xml" 4 "<MapInfo/>"

# The version library, as the program writes it.
mkdir -p "$versions"
{
    printf '{\n    "baseVersionId": "%s",\n    "saveVersionOverrides": {},\n' "$base_id"
    printf '    "schema": 1,\n    "versions": [\n'
    for ((i = 0; i < ${#entries[@]}; i++)); do
        ((i == 0)) || printf ',\n'
        printf '%s' "${entries[i]}"
    done
    printf '\n    ]\n}\n'
} >"$versions/library.json"

# The data folder and its settings file.
if [ -n "$windows_like" ]; then
    data_parent=$demo/appdata
    data=$data_parent/Vexlowmere
else
    data_parent=$demo/data
    data=$data_parent/Vexlowmere/Quillborne
fi
mkdir -p "$data"
cat >"$data/config.json" <<JSON
{
    "autoLoadSave": true,
    "extraArgs": "",
    "saveLibraryRoot": $(json_string "$(native "$library")"),
    "savesRoot": $(json_string "$(native "$saves")"),
    "skipIntro": true,
    "steamRoot": "",
    "useNoEac": true,
    "versionRoot": $(json_string "$(native "$versions")")
}
JSON

if [ -n "$build_only" ]; then
    printf '%s\n' "$data_parent"
    exit 0
fi

echo "Demo world: $demo (left in place; remove it when done)"
if [ -n "$windows_like" ]; then
    APPDATA=$(native "$data_parent") exec "$binary"
fi
runtime=$demo/runtime
mkdir -p "$runtime" && chmod 700 "$runtime"
exec env -u APPDATA XDG_DATA_HOME="$data_parent" XDG_RUNTIME_DIR="$runtime" "$binary"
