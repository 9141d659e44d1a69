#!/bin/sh
# Stand-in for the game "7DaysToDie.exe", for tests and demos on Linux (POSIX sh, no Wine).
#
# Install: copy this file as "7DaysToDie.exe" with the execute bit into a folder that also holds
# the folders "7DaysToDie_Data" and "Data" (a complete game folder for the tool). From C++ tests:
# installStandInGame(dir, script) in tests/standin/standin.h does all of it. By hand:
#   mkdir -p G/7DaysToDie_Data G/Data && cp tests/standin/7DaysToDie.sh G/7DaysToDie.exe
#   chmod +x G/7DaysToDie.exe && printf 'VERSION=V 2.0 (b295)\n' > G/standin.conf
#
# What it does when started the way the tool starts the game:
#   1. Reads its command line: -logfile PATH, -noeac, -skipintro, -LoadSaveGame=true,
#      -GameWorld=W, -GameName=S and any other argument.
#   2. Writes every argument it received, one per line, to PATH.args (beside the log); without
#      -logfile to "standin.args" in its own folder.
#   3. Appends game-like lines to PATH, one every STEP_MS milliseconds: its command line as the
#      game echoes it, its working folder ("Current directory: ..."), "Version: ... Compatibility
#      Version: ...", "UserDataFolder: ...", and with -LoadSaveGame=true one "[LoadSaveGame]"
#      line. Without -logfile it writes no log.
#   4. Waits LINGER_MS and exits with EXIT (a few seconds in all with the defaults).
#
# "standin.conf" beside it (optional) scripts the run with KEY=VALUE lines, values unquoted,
# "#" lines ignored:
#   VERSION=V 1.4 (b8)      text after "Version:"
#   COMPAT=V 1.4            text after "Compatibility Version:"
#   USERDATA=/path          "UserDataFolder:" value; default $HOME/.local/share/7DaysToDie
#   LOAD=auto               answer to -LoadSaveGame=true:
#                             auto        found if USERDATA/Saves/W/S is a folder, else missing
#                             found       "[LoadSaveGame] Loading existing save game ..."
#                             new         "[LoadSaveGame] Creating new save game ..."
#                             missing     "[LoadSaveGame] ... does not exist"
#                             archived    "[LoadSaveGame] Can not load archived ..."
#                             failed      "[LoadSaveGame] Failed to automate ..."
#                             unsupported "... LoadSaveGame is not a ConfigFile property ..."
#                             none        no load line
#   MISMATCH=0              1: also "Loaded world file from different version" after loading
#   STEP_MS=300             pause between log lines
#   LINGER_MS=0             pause after the last line before exiting
#   EXIT=0                  exit status
#   HOLD=Data/x.dll         keeps this file (relative to its folder) open while it runs, as the
#                           game holds its libraries, and then writes "standin.holding" beside it

here=$(cd "$(dirname "$0")" && pwd)

VERSION='V 1.4 (b8)'
COMPAT='V 1.4'
USERDATA="${HOME:-/tmp}/.local/share/7DaysToDie"
LOAD=auto
MISMATCH=0
STEP_MS=300
LINGER_MS=0
EXIT=0
HOLD=

if [ -f "$here/standin.conf" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
        '#'* | '') continue ;;
        esac
        key=${line%%=*}
        value=${line#*=}
        case $key in
        VERSION) VERSION=$value ;;
        COMPAT) COMPAT=$value ;;
        USERDATA) USERDATA=$value ;;
        LOAD) LOAD=$value ;;
        MISMATCH) MISMATCH=$value ;;
        STEP_MS) STEP_MS=$value ;;
        LINGER_MS) LINGER_MS=$value ;;
        EXIT) EXIT=$value ;;
        HOLD) HOLD=$value ;;
        esac
    done <"$here/standin.conf"
fi

if [ -n "$HOLD" ]; then
    exec 3<"$here/$HOLD"
    : >"$here/standin.holding"
fi

logfile=
world=
save=
autoload=0
expect_log=0
cmdline="$0"
for arg in "$@"; do
    cmdline="$cmdline $arg"
    if [ "$expect_log" = 1 ]; then
        logfile=$arg
        expect_log=0
        continue
    fi
    case $arg in
    -logfile) expect_log=1 ;;
    -LoadSaveGame=true) autoload=1 ;;
    -GameWorld=*) world=${arg#-GameWorld=} ;;
    -GameName=*) save=${arg#-GameName=} ;;
    esac
done

if [ -n "$logfile" ]; then
    argsfile="$logfile.args"
else
    argsfile="$here/standin.args"
fi
: >"$argsfile.tmp"
for arg in "$@"; do
    printf '%s\n' "$arg" >>"$argsfile.tmp"
done
mv -f "$argsfile.tmp" "$argsfile"

pause() { # milliseconds
    sleep "$(($1 / 1000)).$(printf '%03d' $(($1 % 1000)))" 3<&-
}

tick=0
say() { # level, text
    tick=$((tick + STEP_MS))
    if [ -n "$logfile" ]; then
        printf '%s %d.%03d %s %s\n' "$(date +%Y-%m-%dT%H:%M:%S)" $((tick / 1000)) \
            $((tick % 1000)) "$1" "$2" >>"$logfile"
        pause "$STEP_MS"
    fi
}

if [ -n "$logfile" ]; then
    printf 'Mono path[0] = %s/7DaysToDie_Data/Managed\n' "$here" >>"$logfile"
fi
say INF "Command line arguments: $cmdline"
say INF "Current directory: $(pwd)"
say INF "Version: $VERSION Compatibility Version: $COMPAT, Build: Linux 64 Bit"
say INF "UserDataFolder: $USERDATA"
say INF "Loading permissions file at $USERDATA/serveradmin.xml"

if [ "$autoload" = 1 ]; then
    if [ "$LOAD" = auto ]; then
        if [ -d "$USERDATA/Saves/$world/$save" ]; then LOAD=found; else LOAD=missing; fi
    fi
    case $LOAD in
    found) say INF "[LoadSaveGame] Loading existing save game '$save' in world '$world'" ;;
    new) say INF "[LoadSaveGame] Creating new save game '$save' in world '$world'" ;;
    missing) say ERR "[LoadSaveGame] Save game '$save' in world '$world' does not exist" ;;
    archived) say ERR "[LoadSaveGame] Can not load archived save game '$save'" ;;
    failed) say ERR "[LoadSaveGame] Failed to automate loading of save game '$save'" ;;
    unsupported) say WRN "Argument LoadSaveGame is not a ConfigFile property, ignored" ;;
    esac
    if [ "$MISMATCH" = 1 ]; then
        say WRN "Loaded world file from different version: $world"
    fi
fi
say INF "StartGame done"

pause "$LINGER_MS"
exit "$EXIT"
