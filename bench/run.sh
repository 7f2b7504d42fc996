#!/bin/bash
# The station's benchmark: builds the program (Release) and a bare Qt window,
# measures both side by side and writes bench/RESULTS.md.
#
#   sudo bench/run.sh
#
# Takes about 15 minutes on two cores. Needs root: it installs what is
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

bench_packages=(
    cmake g++ make qtbase5-dev libmpg123-dev pkg-config
    pulseaudio pulseaudio-utils alsa-utils libasound2-plugins lame ffmpeg procps util-linux
    xvfb xauth fonts-dejavu-core python3
)

install_missing() {
    local p status missing=()
    for p in "${bench_packages[@]}"; do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
        [ "$status" = installed ] || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "bench: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
}

if ! sandbox_inside; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "bench: run as root (sudo $0): it installs packages and uses a private mount namespace" >&2
        exit 1
    fi
    install_missing
    cmake -S "$STATION_ROOT" -B "$station_build" -DCMAKE_BUILD_TYPE=Release \
        -DSTATION_BUILD_TESTS=OFF -DSTATION_BUILD_BENCH=ON >/dev/null
    cmake --build "$station_build" --parallel "$(nproc)"
    cmake -S "$bench_dir" -B "$tools_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$tools_build" --parallel "$(nproc)"
    sandbox_require_root "$@"
    sandbox_enter "$@"
fi

trap sandbox_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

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
    --work "$bench_build/work" \
    --results "$bench_dir/RESULTS.md" \
    "$@"
