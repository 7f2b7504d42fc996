# shellcheck shell=bash
# Shared by run.sh and screenshot.sh; sourced, not run. The program starts
# only on Astra Linux (it looks for /etc/astra_version) and takes its icons
# from its install folder. To try it on another Debian-family machine it runs
# in a sandbox: private mount and process namespaces in which /etc gains that
# file and the install folder holds the icons of the build, with a throwaway
# HOME. The mounts exist only inside and vanish with it, so nothing on the
# machine changes.
#
# The caller sets STATION_ROOT (the repository) before sourcing. The script
# that sources this file runs twice: once outside (build, checks), then once
# more inside the namespaces (sandbox_enter re-runs it there with the same
# arguments); sandbox_inside tells the two apart.

# shellcheck source=setup-lib.sh
. "$STATION_ROOT/scripts/setup-lib.sh"

readonly station_marker=/etc/astra_version
station_build="$STATION_ROOT/build"
# shellcheck disable=SC2034  # used by the scripts that source this file
station_program="$station_build/vorarezididez"

# What the sandbox keeps in the build folder is named after it, so that a
# screenshot can be taken while run.sh is open: sandbox-home, sandbox-pulse...
sandbox_name=sandbox

sandbox_xvfb_pid=
sandbox_pulse_dir=
sandbox_program_pid=

# The namespaces: mounts of its own, and processes of its own, so that
# nothing the sandbox started outlives it (the kernel ends them all when the script,
# the first process in there, ends). A hang-up of unshare reaches the script
# as TERM.
readonly sandbox_unshare=(unshare --mount --pid --fork --mount-proc --kill-child=TERM)

# Each argument on its own line.
say() {
    printf '%s\n' "$@"
}

# Installs what is missing, then configures and builds the release build.
station_build_release() {
    "$STATION_ROOT/scripts/install-deps.sh"
    # The tests are not needed to run the program.
    cmake -S "$STATION_ROOT" -B "$station_build" -DCMAKE_BUILD_TYPE=Release -DSTATION_BUILD_TESTS=OFF
    cmake --build "$station_build" --parallel "$(nproc)"
}

station_cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$station_build/CMakeCache.txt"
}

# Root is needed for the namespaces: as a user the calling script runs
# again through sudo, with its arguments (see station_as_root). Then checks
# that the namespaces can be made here at all.
sandbox_require_root() {
    if [ "$(id -u)" -ne 0 ] && [ ! -e "$station_marker" ]; then
        say "This machine has no $station_marker, and the program starts only where that file exists (Astra Linux). To try it here, the script runs it in private namespaces (mounts, processes) in which the file exists, changing nothing on the machine; that needs root." \
            "На этой машине нет $station_marker, а программа запускается только там, где он есть (Astra Linux). Чтобы опробовать её здесь, сценарий запускает её в отдельных пространствах имён (монтирования, процессов), где этот файл есть; на машине ничего не изменится. Для этого нужны права root." >&2
    fi
    station_as_root "run the program in private namespaces (mounts, processes)" "$@"
    if ! "${sandbox_unshare[@]}" true 2>/dev/null; then
        say "Cannot create the sandbox's namespaces (${sandbox_unshare[*]} failed). In a container this needs the SYS_ADMIN capability (e.g. docker run --privileged)." \
            "Не удалось создать пространства имён песочницы (${sandbox_unshare[*]}). В контейнере для этого нужна привилегия SYS_ADMIN (например, docker run --privileged)." >&2
        exit 1
    fi
}

sandbox_inside() {
    [ -n "${STATION_SANDBOX_OUTER_NS:-}" ] &&
        [ "$(readlink /proc/self/ns/mnt)" != "$STATION_SANDBOX_OUTER_NS" ]
}

# Runs the calling script again, with the same arguments, in the new
# namespaces. Does not return.
sandbox_enter() {
    STATION_SANDBOX_OUTER_NS=$(readlink /proc/self/ns/mnt)
    export STATION_SANDBOX_OUTER_NS
    exec "${sandbox_unshare[@]}" -- "$BASH" "$(readlink -f "$0")" "$@"
}

# Inside the namespaces, first: whatever way the script ends (done, Ctrl+C,
# TERM, a hang-up), the cleanup ends what the sandbox started.
sandbox_traps() {
    trap sandbox_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
}

# Inside the namespace: the marker in /etc and the icons in the install
# folder, both as read-only overlays.
sandbox_mount() {
    local layers="$station_build/$sandbox_name-layers"
    local install_dir icon_dir parent
    install_dir=$(station_cache_value STATION_INSTALL_DIR)
    icon_dir=$(station_cache_value STATION_ICON_BUILD_DIR)
    parent=$(dirname "$install_dir")
    case "$layers" in
        *[,:]*)
            echo "sandbox: the build folder's path must not contain ',' or ':' (overlay mount options): $layers" >&2
            exit 1 ;;
    esac
    # A minimal Debian has no /opt: an overlay needs a folder to lie over,
    # and making one would change the machine, so the buttons go without
    # their icons there, as on a station whose icons are not installed.
    local icons=yes
    if [ ! -d "$parent" ]; then
        icons=
        say "The folder $parent does not exist on this machine, so the buttons show no icons; the program works as usual." \
            "Папки $parent на этой машине нет, поэтому кнопки будут без значков; программа работает как обычно."
    fi

    # Mounts made from here on must not reach the machine's own namespace.
    mount --make-rprivate /

    rm -rf "$layers"
    mkdir -p "$layers/etc" "$layers/install/$(basename "$install_dir")"
    echo "not Astra Linux: sandbox of the station scripts" >"$layers/etc/$(basename "$station_marker")"
    cp "$icon_dir"/*.png "$layers/install/$(basename "$install_dir")/"

    # No upper layer: both stay read-only, nothing written goes anywhere.
    mount -t overlay overlay -o "lowerdir=$layers/etc:/etc" /etc
    if [ -n "$icons" ]; then
        mount -t overlay overlay -o "lowerdir=$layers/install:$parent" "$parent"
    fi

    if [ ! -e "$station_marker" ] || { [ -n "$icons" ] && [ ! -e "$install_dir/logo.png" ]; }; then
        echo "sandbox: the overlays did not take effect" >&2
        exit 1
    fi
}

# A display for the window: "any" keeps the DISPLAY that is set, "own" (or
# no DISPLAY at all) starts a virtual one (Xvfb, 1024x768) that lives as
# long as the script.
sandbox_display() {
    local mode=$1
    if [ -n "${DISPLAY:-}" ] && [ "$mode" != own ]; then
        # HOME changes below; the X cookie must still be found.
        if [ -z "${XAUTHORITY:-}" ]; then
            local home candidate
            for home in "$HOME" ${SUDO_USER:+"$(getent passwd "$SUDO_USER" | cut -d: -f6)"}; do
                candidate="$home/.Xauthority"
                if [ -r "$candidate" ]; then
                    export XAUTHORITY="$candidate"
                    break
                fi
            done
        fi
        return 0
    fi

    local number_file="$station_build/$sandbox_name-xvfb.display"
    local log="$station_build/$sandbox_name-xvfb.log"
    rm -f "$number_file"
    # -displayfd: Xvfb picks a free display and writes its number once it
    # accepts connections. Its own session keeps a Ctrl+C in the terminal
    # from ending it under the program; the cleanup ends it last.
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >"$log" 2>&1 &
    sandbox_xvfb_pid=$!
    local i
    for ((i = 0; i < 100; i++)); do
        [ -s "$number_file" ] && break
        if ! kill -0 "$sandbox_xvfb_pid" 2>/dev/null; then
            sandbox_xvfb_pid=
            echo "sandbox: Xvfb did not start; its log ($log):" >&2
            cat "$log" >&2
            exit 1
        fi
        sleep 0.1
    done
    if [ ! -s "$number_file" ]; then
        echo "sandbox: Xvfb gave no display number within 10 s; its log ($log):" >&2
        cat "$log" >&2
        exit 1
    fi
    DISPLAY=":$(head -n 1 "$number_file")"
    export DISPLAY
    unset XAUTHORITY
}

# Sound: with "any" the PulseAudio server that answers, if one does; else a
# private one whose microphone hears a student speaking (the "room" of
# tests/sound/pulse-sandbox.sh), so that whoever tries the station and
# follows every box gets a sound test that hears speech, and a shift. With
# "private" always a private one playing a soft tone, for the bench and the
# screenshots, which set up their own sound.
sandbox_sound() {
    local mode=$1
    local server=
    if [ "$mode" != private ]; then
        server=$(LC_ALL=C timeout 10 pactl info 2>/dev/null | sed -n 's/^Server String: //p' || true)
    fi
    if [ -n "$server" ]; then
        # HOME changes below; the server's cookie must still be found.
        if [ -z "${PULSE_COOKIE:-}" ] && [ -r "$HOME/.config/pulse/cookie" ]; then
            export PULSE_COOKIE="$HOME/.config/pulse/cookie"
        fi
        export PULSE_SERVER="$server"
        say "Sound: the PulseAudio server of this machine ($server)." \
            "Звук: сервер PulseAudio этой машины ($server)."
        return 0
    fi
    sandbox_pulse_dir="$station_build/$sandbox_name-pulse"
    local kind=quiet
    [ "$mode" != private ] && kind=room
    "$STATION_ROOT/tests/sound/pulse-sandbox.sh" start "$sandbox_pulse_dir" "$kind" >/dev/null
    export PULSE_SERVER="unix:$sandbox_pulse_dir/native"
    if [ "$mode" != private ]; then
        say "Sound: no PulseAudio server answers, so a private one stands in: its microphone hears a recorded student speaking Russian, with pauses, in a quiet room." \
            "Звук: сервер PulseAudio не отвечает, поэтому его заменяет частный: его микрофон слышит записанную речь ученика на русском языке, с паузами, в тихом классе."
    fi
}

# A throwaway HOME under the build folder: "keep" what an earlier run left
# there, or start "fresh".
sandbox_home() {
    local dir="$station_build/$sandbox_name-home" mode=$1
    [ "$mode" = fresh ] && rm -rf "$dir"
    mkdir -p "$dir/.runtime"
    chmod 700 "$dir/.runtime"
    export HOME="$dir"
    export XDG_RUNTIME_DIR="$dir/.runtime"
    # Defaults under the new HOME, never the machine's own folders.
    unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
    # The folders have Cyrillic names; the program and the tools it drives
    # meet them in a UTF-8 locale, as on the station itself.
    case "$(locale charmap 2>/dev/null)" in
        UTF-8) ;;
        *) export LC_ALL=C.UTF-8 ;;
    esac
    # The window is meant for a screen, not for the tests' offscreen platform.
    unset QT_QPA_PLATFORM
}

# Ends whatever the sandbox started; installed as the EXIT trap. Whatever
# is left (say a recording the program had detached) ends with the script:
# it is the first process of the namespace's process tree.
sandbox_cleanup() {
    local pid
    if [ -n "$sandbox_program_pid" ]; then
        pid=$sandbox_program_pid
        sandbox_program_pid=
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    if [ -n "$sandbox_pulse_dir" ]; then
        "$STATION_ROOT/tests/sound/pulse-sandbox.sh" stop "$sandbox_pulse_dir" || true
        sandbox_pulse_dir=
    fi
    if [ -n "$sandbox_xvfb_pid" ]; then
        pid=$sandbox_xvfb_pid
        sandbox_xvfb_pid=
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    return 0
}
