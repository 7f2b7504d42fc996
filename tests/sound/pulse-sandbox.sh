#!/bin/bash
# A private PulseAudio server for the tests and for trying the station by hand.
#
#   pulse-sandbox.sh start DIR [quiet|room]
#   pulse-sandbox.sh stop DIR
#
# `start` runs a server whose socket is DIR/native, with a null sink named
# "null" that plays a 440 Hz tone without end; the default source is the
# sink's monitor, so anything that records from the default device hears the
# tone. A second null sink, "other", stays silent: its monitor is an input a
# test can move a capture to. Clients reach it with PULSE_SERVER=unix:DIR/native (arecord too: the
# ALSA pulse plugin routes the default device to the server that answers).
# "quiet" plays the tone softly, for an operator sitting in front of it.
# "room" is an exam room for someone trying the station by hand: no tone,
# but a student speaking Russian with pauses of 1-3 s at a speaking level
# over a quiet room (voice-fixture.sh speech, played again and again into
# the sink), heard through a source named as a microphone is ("Микрофон"),
# which is the default source; the station's sound test then hears speech
# from a microphone, not the sink's monitor, which it rightly refuses.
# The server's pid is kept in DIR/pid; `stop` ends that process, and the
# room's player (DIR/player.pid).
#
# The server is started explicitly because clients running as root never
# spawn one themselves, and a fresh runtime folder and home keep it apart
# from any session server of the machine.

set -u

usage() {
    echo "usage: $0 start DIR [quiet] | stop DIR" >&2
    exit 2
}

[ $# -ge 2 ] || usage
action=$1
dir=$2
mode=${3:-}

# How long a server may take to answer, and to end, in tenths of a second.
readonly start_wait_tenths=100
readonly stop_wait_tenths=50

pactl_private() {
    pactl -s "unix:$dir/native" "$@"
}

stop_server() {
    local pid
    if [ -f "$dir/player.pid" ]; then
        pid=$(cat "$dir/player.pid" 2>/dev/null)
        rm -f "$dir/player.pid"
        # The loop and its paplay, a process group of their own.
        case "$pid" in
            ''|*[!0-9]*) ;;
            *) kill -TERM -- "-$pid" 2>/dev/null ;;
        esac
    fi
    if [ -f "$dir/holder.pid" ]; then
        pid=$(cat "$dir/holder.pid" 2>/dev/null)
        rm -f "$dir/holder.pid"
        case "$pid" in
            ''|*[!0-9]*) ;;
            *) [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "parec" ] && kill -TERM "$pid" 2>/dev/null ;;
        esac
    fi
    [ -f "$dir/pid" ] || return 0
    pid=$(cat "$dir/pid" 2>/dev/null)
    rm -f "$dir/pid"
    case "$pid" in
        ''|*[!0-9]*) return 0 ;;
    esac
    # Only a pulseaudio process is ours to end: after a reboot the number may
    # belong to something else.
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != "pulseaudio" ]; then
        return 0
    fi
    kill -TERM "$pid" 2>/dev/null
    local i
    for ((i = 0; i < stop_wait_tenths; i++)); do
        kill -0 "$pid" 2>/dev/null || return 0
        # A zombie no longer serves anyone.
        [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = "Z" ] && return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    return 0
}

start_server() {
    dir=$(realpath -m "$dir") || exit 1
    # A socket path longer than sun_path (108 bytes) cannot be bound.
    if [ ${#dir} -gt 90 ]; then
        echo "pulse-sandbox: folder path too long for a socket: $dir" >&2
        exit 1
    fi
    mkdir -p "$dir" || exit 1
    stop_server

    rm -rf "$dir/runtime" "$dir/home"
    rm -f "$dir/native" "$dir/server.log"
    mkdir -p -m 700 "$dir/runtime" "$dir/home" || exit 1
    chmod 700 "$dir/runtime" "$dir/home"

    export XDG_RUNTIME_DIR="$dir/runtime"
    export HOME="$dir/home"
    export XDG_CONFIG_HOME="$dir/home/.config"
    unset PULSE_SERVER PULSE_RUNTIME_PATH PULSE_STATE_PATH DBUS_SESSION_BUS_ADDRESS

    # -n: none of the machine's default.pa, so no hardware modules and no
    # session integration; only what is loaded here.
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
        --use-pid-file=no --log-target=stderr \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
        </dev/null >"$dir/server.log" 2>&1 &
    local pid=$!
    echo "$pid" >"$dir/pid"

    local i
    for ((i = 0; i < start_wait_tenths; i++)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "pulse-sandbox: pulseaudio exited at start; its log ($dir/server.log):" >&2
            cat "$dir/server.log" >&2
            rm -f "$dir/pid"
            exit 1
        fi
        pactl_private info >/dev/null 2>&1 && break
        sleep 0.1
    done
    if ! pactl_private info >/dev/null 2>&1; then
        echo "pulse-sandbox: no answer from pulseaudio at unix:$dir/native within $((start_wait_tenths / 10)) s; its log:" >&2
        cat "$dir/server.log" >&2
        stop_server
        exit 1
    fi

    # The output whose monitor the captures record. norewinds=1: the null
    # sink renders up to two seconds ahead; when a recorder connects and
    # asks for a shorter latency, the sink rewinds and its monitor drops
    # what was rewound, so every new recording began about 1.8 s late (a
    # 4 s ffmpeg capture held 2.0-2.4 s). Without rewinds the same capture
    # holds 3.8-3.9 s, as a sound card would give. Older servers (PulseAudio
    # 12, Debian 10) know no norewinds and refuse the module with it; there
    # a recorder of the server's own holds the sink at its shortest latency
    # from the start, so that no capture lowers it, and none is rewound
    # (tried on PulseAudio 16 with rewinds left on: 4 s captures held
    # 2.3-2.6 s without it, 3.9-4.0 s with it, the first one too).
    # STATION_PULSE_REWINDS=1 takes that way on any server, to try it.
    if [ "${STATION_PULSE_REWINDS:-}" = 1 ] ||
        ! pactl_private load-module module-null-sink sink_name=null rate=44100 channels=2 \
            norewinds=1 >/dev/null 2>&1; then
        if ! pactl_private load-module module-null-sink sink_name=null rate=44100 \
                channels=2 >/dev/null; then
            echo "pulse-sandbox: could not load the output" >&2
            stop_server
            exit 1
        fi
        parec -s "unix:$dir/native" -d null.monitor --latency-msec=5 --raw \
            >/dev/null 2>&1 </dev/null &
        echo $! >"$dir/holder.pid"
        # Held once the recorder is connected and the two seconds the sink
        # had rendered ahead at the longer latency have played out.
        for ((i = 0; i < start_wait_tenths; i++)); do
            [ -n "$(pactl_private list short source-outputs 2>/dev/null)" ] && break
            sleep 0.1
        done
        sleep 2.5
    fi

    # A second output, "other", whose monitor is an input the tests can move
    # a capture to, as a volume control would. Loaded before the defaults
    # are set, so that they stay on "null".
    if ! pactl_private load-module module-null-sink sink_name=other rate=44100 channels=2 \
            sink_properties=device.description=Other >/dev/null; then
        echo "pulse-sandbox: could not load the second output" >&2
        stop_server
        exit 1
    fi
    # When an input goes away, a desktop's server moves the captures that
    # recorded from it to another input: newer servers by themselves, older
    # ones (PulseAudio 12) through this module, which newer ones decline.
    pactl_private load-module module-rescue-streams >/dev/null 2>&1 || true
    pactl_private set-default-sink null || { stop_server; exit 1; }
    pactl_private set-default-source null.monitor || { stop_server; exit 1; }

    if [ "$mode" = "room" ]; then
        start_room || { stop_server; exit 1; }
        echo "pulse-sandbox: server $pid at unix:$dir/native, a room speaking into a microphone"
        return 0
    fi

    # The tone: module-sine plays at a fixed amplitude of 0.5, which records
    # at a mean volume of about -9 dB.
    if ! pactl_private load-module module-sine sink=null frequency=440 >/dev/null; then
        echo "pulse-sandbox: could not load the tone" >&2
        stop_server
        exit 1
    fi
    # Quiet mode turns the recording side down to 40 % (PulseAudio's cubic
    # scale), about -33 dB: there, not tiring. The monitor's volume applies as
    # the audio is recorded; the tone's own stream volume would only be heard
    # after the two seconds the null sink has already rendered.
    if [ "$mode" = "quiet" ]; then
        pactl_private set-source-volume null.monitor 40% || { stop_server; exit 1; }
    fi

    echo "pulse-sandbox: server $pid at unix:$dir/native"
    return 0
}

# The room: the speech made (a few seconds of espeak-ng and sox), a source
# that is no sink's monitor over the sink, and the speech played into the
# sink without end. A remapped source is a source of its own, as a
# microphone is: the sound server and the station show it by its
# description, and not as a monitor.
start_room() {
    local seconds=120
    "$(dirname "$0")/voice-fixture.sh" speech "$seconds" "$dir/room.wav" >/dev/null || {
        echo "pulse-sandbox: could not make the room's speech (espeak-ng, sox)" >&2
        return 1
    }
    pactl_private load-module module-remap-source master=null.monitor \
        source_name=microphone \
        "source_properties='device.description=\"Микрофон (песочница: голос из записи)\"'" \
        >/dev/null || {
        echo "pulse-sandbox: could not load the microphone" >&2
        return 1
    }
    pactl_private set-default-source microphone || return 1
    # A session of its own, so that stop_server ends the loop with its
    # player; the loop ends by itself when the server goes.
    setsid sh -c 'while paplay -s "$1" --device=null "$2"; do :; done' room \
        "unix:$dir/native" "$dir/room.wav" </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/player.pid"
}

case "$action" in
    start)
        [ -z "$mode" ] || [ "$mode" = "quiet" ] || [ "$mode" = "room" ] || usage
        start_server
        ;;
    stop)
        [ -d "$dir" ] || exit 0
        stop_server
        rm -f "$dir/native"
        ;;
    *)
        usage
        ;;
esac
