#!/bin/sh
# Stand-in for Proton's "proton" script, for tests on Linux (POSIX sh, no Wine, no Steam).
#
# Install: copy this file as "proton" with the execute bit into a folder (that folder is then the
# "Proton" the settings name). From C++ tests: installFakeProton(dir) in tests/standin/standin.h.
#
# What it does when started as Proton is, "proton run EXE ARGS...":
#   1. Writes every argument it received, one per line, to "proton.args" beside itself.
#   2. Writes its working folder and the variables Proton reads from Steam to "proton.env"
#      beside itself, one KEY=VALUE a line ("<unset>" for a variable that is not set): PWD,
#      STEAM_COMPAT_DATA_PATH, STEAM_COMPAT_CLIENT_INSTALL_PATH, SteamAppId, SteamGameId.
#   3. For "run", starts the stand-in game "standin-game.sh" beside EXE with ARGS, as Proton
#      starts the Windows game inside its prefix; it exits with that game's status. Any other
#      verb, or no stand-in beside EXE, exits 2.

here=$(cd "$(dirname "$0")" && pwd)

: >"$here/proton.args.tmp"
for arg in "$@"; do
    printf '%s\n' "$arg" >>"$here/proton.args.tmp"
done
{
    printf 'PWD=%s\n' "$(pwd)"
    printf 'STEAM_COMPAT_DATA_PATH=%s\n' "${STEAM_COMPAT_DATA_PATH-<unset>}"
    printf 'STEAM_COMPAT_CLIENT_INSTALL_PATH=%s\n' "${STEAM_COMPAT_CLIENT_INSTALL_PATH-<unset>}"
    printf 'SteamAppId=%s\n' "${SteamAppId-<unset>}"
    printf 'SteamGameId=%s\n' "${SteamGameId-<unset>}"
} >"$here/proton.env.tmp"
mv -f "$here/proton.args.tmp" "$here/proton.args"
mv -f "$here/proton.env.tmp" "$here/proton.env"

[ "$1" = run ] || exit 2
game="$(dirname "$2")/standin-game.sh"
[ -f "$game" ] || exit 2
shift 2
exec /bin/sh "$game" "$@"
