#!/bin/bash
# Builds the station (release build in build/) and starts it.
#
#   scripts/run.sh
#
# The same command as root or as a user: root is asked for with sudo only
# where it is needed (packages to install, the sandbox below).
#
# On Astra Linux, where /etc/astra_version exists, the program simply runs
# as the current user with the usual HOME and display (its icons come from
# the install folder: cmake --build build --target install, as root).
# Anywhere else it runs in a sandbox that needs root (as a user the script
# runs itself again through sudo) and changes nothing on the machine (see
# sandbox-lib.sh): /etc gains the marker file and the install folder the
# icons only inside private mount and process namespaces, HOME is
# build/sandbox-home, a virtual display stands in when there is no DISPLAY,
# and a private PulseAudio server when none answers.

set -euo pipefail

STATION_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=sandbox-lib.sh
. "$STATION_ROOT/scripts/sandbox-lib.sh"

if ! sandbox_inside; then
    if [ -e "$station_marker" ]; then
        station_build_release
        install_dir=$(station_cache_value STATION_INSTALL_DIR)
        if [ ! -e "$install_dir/logo.png" ]; then
            say "The icons are not installed in $install_dir, so the buttons show none; to install them, as root: cmake --build $station_build --target install" \
                "Значки не установлены в $install_dir, кнопки будут без них; установить (от имени root): cmake --build $station_build --target install"
        fi
        exec "$station_program"
    fi
    # Asked before building, so that the build folder is not built once by
    # the user and then again by root.
    sandbox_require_root "$@"
    station_build_release
    say "SANDBOX: this machine has no $station_marker, so the program starts in private mount and process namespaces where that file exists; HOME is $station_build/sandbox-home; nothing on the machine changes." \
        "ПЕСОЧНИЦА: на этой машине нет $station_marker, поэтому программа запускается в отдельных пространствах имён (монтирования и процессов), где этот файл есть; HOME — $station_build/sandbox-home; на машине ничего не меняется."
    sandbox_enter "$@"
fi

sandbox_traps

sandbox_mount
sandbox_display any
if [ -n "$sandbox_xvfb_pid" ]; then
    say "No DISPLAY is set: the window is on the virtual display $DISPLAY, which no one can see. From a desktop session run: $STATION_ROOT/scripts/run.sh" \
        "  A picture of that screen meanwhile: DISPLAY=$DISPLAY import -window root /tmp/station.png" \
        "DISPLAY не задан: окно находится на виртуальном дисплее $DISPLAY, его не видно. Из графического сеанса запустите: $STATION_ROOT/scripts/run.sh" \
        "  Снимок этого экрана: DISPLAY=$DISPLAY import -window root /tmp/station.png"
fi
sandbox_sound any
sandbox_home keep
say "Recordings go to $HOME/Музыка. Close the window to end the sandbox." \
    "Записи сохраняются в $HOME/Музыка. Закройте окно, чтобы завершить песочницу."

# In the background, so that Ctrl+C or a TERM reaches the traps at once and
# the cleanup ends the program, the display and the sound server together.
"$station_program" &
sandbox_program_pid=$!
status=0
wait "$sandbox_program_pid" || status=$?
sandbox_program_pid=
exit "$status"
