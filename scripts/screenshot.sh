#!/bin/bash
# Takes a picture of the station's main window, as in docs/window.png:
#
#   scripts/screenshot.sh docs/window.png
#
# Needs root for the sandbox; as a user it runs itself again through sudo.
# Builds like run.sh, then starts the program in the same sandbox, always on
# its own virtual display (Xvfb, 1024x768) and with a private PulseAudio
# server and a fresh HOME (build/screenshot-home), so the picture does not
# depend on the machine. Answers the start-up sound notice, waits for the main
# window, captures just that window and closes the program.

set -euo pipefail

STATION_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=sandbox-lib.sh
. "$STATION_ROOT/scripts/sandbox-lib.sh"
sandbox_name=screenshot

readonly notice_title='Внимание!'
readonly main_title='Станция записи ответов ТАЛВО'
# How long the program may take to show a window, in seconds.
readonly window_wait=30

if [ $# -ne 1 ]; then
    echo "usage: $0 OUT.png" >&2
    exit 2
fi

if ! sandbox_inside; then
    out_dir=$(dirname "$1")
    if [ ! -d "$out_dir" ]; then
        echo "screenshot: no folder $out_dir" >&2
        exit 1
    fi
    # The namespace run starts elsewhere; it gets the absolute path.
    out="$(cd "$out_dir" && pwd)/$(basename "$1")"
    sandbox_require_root "$1"
    station_build_release
    sandbox_enter "$out"
fi
out=$1

sandbox_traps

sandbox_mount
sandbox_display own
sandbox_sound private
sandbox_home fresh

log="$station_build/screenshot-program.log"
"$station_program" >"$log" 2>&1 &
sandbox_program_pid=$!

fail() {
    echo "screenshot: $1; the program's output ($log):" >&2
    cat "$log" >&2
    exit 1
}

# Waits for a mapped window whose whole title is $1 and prints its id.
find_window() {
    timeout "$window_wait" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

notice=$(find_window "$notice_title") || true
[ -n "$notice" ] || fail "no \"$notice_title\" box within $window_wait s"
# No window manager hands out the focus on a bare Xvfb.
xdotool windowfocus --sync "$notice"
xdotool key Return

main=$(find_window "$main_title") || true
[ -n "$main" ] || fail "no main window \"$main_title\" within $window_wait s"

# Captures until two pictures in a row agree, so the window has finished
# painting; at most 50 tries.
shot="$station_build/screenshot.png"
previous="$station_build/screenshot-previous.png"
rm -f "$shot" "$previous"
settled=0
for ((i = 0; i < 50; i++)); do
    import -window "$main" "$shot"
    if [ -f "$previous" ] && compare -metric AE "$previous" "$shot" null: 2>/dev/null; then
        settled=1
        break
    fi
    mv "$shot" "$previous"
    sleep 0.2
done
[ "$settled" = 1 ] || fail "the window kept changing; no steady picture"

# No time stamps in the file, so an unchanged window gives an unchanged file.
convert "$shot" -strip "$out"
rm -f "$shot" "$previous"
echo "screenshot: $(identify -format '%wx%h' "$out") window saved to $out"
