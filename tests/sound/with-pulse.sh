#!/bin/bash
# Runs one test program beside a private PulseAudio server of its own:
#
#   with-pulse.sh PROGRAM [ARGS...]
#
# The server (pulse-sandbox.sh: a null sink playing a 440 Hz tone, its
# monitor the default source) lives in a fresh folder under TMPDIR for as
# long as the program runs, and PULSE_SERVER names it. A server per test
# lets the sound tests run side by side: one test's playback, its muted or
# removed inputs and its stopped server are never another's. The exit status
# is the program's.

set -u

[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGS...]" >&2; exit 2; }

sandbox="$(dirname "$0")/pulse-sandbox.sh"
# A short path: a socket's path must fit in 108 bytes.
dir=$(mktemp -d "${TMPDIR:-/tmp}/pulse.XXXXXX") || exit 1
child=

finish() {
    "$sandbox" stop "$dir"
    rm -rf "$dir"
}
trap finish EXIT
on_signal() {
    [ -n "$child" ] && kill -TERM "$child" 2>/dev/null
    exit "$1"
}
trap 'on_signal 130' INT
trap 'on_signal 143' TERM HUP

"$sandbox" start "$dir" >/dev/null || exit 1
export PULSE_SERVER="unix:$dir/native"

"$@" &
child=$!
wait "$child"
