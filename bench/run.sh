#!/bin/bash
# The station's benchmark: builds the program (Release) and a bare Qt window,
# measures both side by side and writes bench/RESULTS.md.
#
#   bench/run.sh
#
# Takes about 40 minutes on two cores. Needs root (as a user it runs itself
# again through sudo): it installs what is
# missing with apt-get and runs the program in the sandbox of
# scripts/sandbox-lib.sh (private mount and process namespaces in which
# /etc/astra_version exists, a virtual display, a private PulseAudio server
# playing a tone, a throwaway HOME); nothing on the machine changes apart
# from the packages and the build folder, $BENCH_BUILD
# (default /tmp/vorarezididez-bench). The program itself is not changed:
# bench/driver, preloaded into it, plays the operator.

set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
STATION_ROOT=$(cd "$bench_dir/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=../scripts/sandbox-lib.sh
. "$STATION_ROOT/scripts/sandbox-lib.sh"

bench_build=${BENCH_BUILD:-/tmp/vorarezididez-bench}
export BENCH_BUILD=$bench_build
# The sandbox library keeps its layers, display number, sound server and
# home under the program's build folder (the bench's own), named after the
# sandbox.
station_build="$bench_build/station"
sandbox_name=bench
station_program="$station_build/vorarezididez"
tools_build="$bench_build/tools"
# The previous main, built from its commit and measured beside this one by
# the same steps: BENCH_PREVIOUS names another commit, or "" for none.
previous_commit=${BENCH_PREVIOUS-eff64a0}
previous_build="$bench_build/previous"
# The voice detector before its second test (the commit before 7f2bd4d),
# whose bench/voice_cost runs beside this one's: BENCH_PREVIOUS_DETECTOR
# names another commit, or "" for none.
detector_commit=${BENCH_PREVIOUS_DETECTOR-e7ffb64}
detector_build="$bench_build/previous-detector"
# The reaction on a slowed disk is measured beside the commit before the
# launch note's fsync left the window's thread (e5cac64):
# BENCH_PREVIOUS_LAUNCH names another, or "" for the previous main.
launch_commit=${BENCH_PREVIOUS_LAUNCH-e5cac64^}
launch_build="$bench_build/before-launch"

bench_packages=(
    cmake g++ make qtbase5-dev libmpg123-dev libpulse-dev pkg-config
    pulseaudio pulseaudio-utils alsa-utils libasound2-plugins lame ffmpeg procps util-linux
    xvfb xauth fonts-dejavu-core python3 git sox espeak-ng python3-fusepy fuse e2fsprogs
)

install_missing() {
    local missing
    mapfile -t missing < <(missing_packages "${bench_packages[@]}")
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "bench: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
}

if ! sandbox_inside; then
    station_as_root "install packages and use a private mount namespace" "$@"
    install_missing
    cmake -S "$STATION_ROOT" -B "$station_build" -DCMAKE_BUILD_TYPE=Release \
        -DSTATION_BUILD_TESTS=OFF -DSTATION_BUILD_BENCH=ON >/dev/null
    cmake --build "$station_build" --parallel "$(nproc)"
    cmake -S "$bench_dir" -B "$tools_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$tools_build" --parallel "$(nproc)"
    # Builds the target $3 of commit $1 in the folder $2, from the commit's
    # files. git archive gives the files their commit's time, which may be
    # older than the objects left from another commit: make would take
    # those for up to date. Another commit starts from an empty folder.
    build_commit() {
        local commit=$1 build=$2 target=$3 id
        id=$(git -c safe.directory='*' -C "$STATION_ROOT" rev-parse "$commit^{commit}")
        if [ "$(cat "$build/.commit" 2>/dev/null)" != "$id" ]; then
            rm -rf "$build"
            mkdir -p "$build"
        fi
        rm -rf "$build-src"
        mkdir -p "$build-src"
        git -c safe.directory='*' -C "$STATION_ROOT" archive "$commit" | tar -x -C "$build-src"
        cmake -S "$build-src" -B "$build" -DCMAKE_BUILD_TYPE=Release \
            -DSTATION_BUILD_TESTS=OFF -DSTATION_BUILD_BENCH=ON >/dev/null
        cmake --build "$build" --parallel "$(nproc)" --target "$target"
        echo "$id" >"$build/.commit"
    }
    [ -z "$previous_commit" ] || build_commit "$previous_commit" "$previous_build" vorarezididez
    [ -z "$detector_commit" ] || build_commit "$detector_commit" "$detector_build" voice_cost
    [ -z "$launch_commit" ] || build_commit "$launch_commit" "$launch_build" vorarezididez
    sandbox_require_root "$@"
    sandbox_enter "$@"
fi

sandbox_traps

sandbox_mount
sandbox_display own
sandbox_sound private
sandbox_home fresh

rm -rf "$bench_build/work"
mkdir -p "$bench_build/work"
/usr/bin/python3 "$bench_dir/bench.py" \
    --program "$station_program" \
    --baseline "$tools_build/baseline/bare_window" \
    --driver "$tools_build/driver/libbench_driver.so" \
    --procwatch "$tools_build/driver/procwatch" \
    --level-cost "$station_build/bench/level_cost/level_cost" \
    --voice-cost "$station_build/bench/voice_cost/voice_cost" \
    --work "$bench_build/work" \
    --results "$bench_dir/RESULTS.md" \
    ${previous_commit:+--previous "$previous_build/vorarezididez"} \
    ${previous_commit:+--previous-name "previous main ($previous_commit)"} \
    ${detector_commit:+--previous-voice-cost "$detector_build/bench/voice_cost/voice_cost"} \
    ${detector_commit:+--previous-voice-name "$detector_commit"} \
    ${launch_commit:+--slow-previous "$launch_build/vorarezididez"} \
    ${launch_commit:+--slow-previous-name "$launch_commit, before the launch note's fsync left the window's thread"} \
    "$@"
