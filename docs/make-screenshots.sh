#!/bin/bash
# Draws the pictures of the operator's guide into docs/images/:
#
#   docs/make-screenshots.sh
#
# Builds docs/tools (the guide_screenshots tool, which links the station's
# window controller) in build-screenshots/ and runs it on a virtual display
# (xvfb-run, the xcb platform, so the fonts render as on a desktop). The tool
# drives the window through an exam day with the tests' stand-ins for the
# recording programs and saves a picture of each phase; see
# docs/tools/guide_screenshots.cpp. Then docs/tools/handover_screenshot
# draws the hand-over window over a shift made as the station makes one.
#
# Root is needed (as a user the script runs itself again through sudo) for
# the sandbox of scripts/sandbox-lib.sh: private mount
# and process namespaces in which the install folder holds the icons of this
# build (the window reads them from there) and in which nothing the run
# starts outlives it. Nothing on the machine changes.

set -euo pipefail

STATION_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/sandbox-lib.sh
. "$STATION_ROOT/scripts/sandbox-lib.sh"
# A build folder of its own: the tool's project wraps the station's.
station_build="$STATION_ROOT/build-screenshots"
images="$STATION_ROOT/docs/images"

if ! sandbox_inside; then
    sandbox_require_root "$@"
    "$STATION_ROOT/scripts/install-deps.sh"
    cmake -S "$STATION_ROOT/docs/tools" -B "$station_build" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$station_build" --parallel "$(nproc)" --target guide_screenshots \
        handover_screenshot
    sandbox_enter "$@"
fi

sandbox_traps

sandbox_mount
# The tool keeps its own throwaway home for the recordings of the day. The
# clocks in the pictures show Moscow time, as at most stations, whatever
# zone the machine drawing them is set to.
export LC_ALL=C.UTF-8 TZ=Europe/Moscow
mkdir -p "$images"
rm -f "$images"/phase-*.png "$images"/message-*.png "$images"/handover-*.png
status=0
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    "$station_build/guide_screenshots" "$images" || status=$?
if [ "$status" -eq 0 ]; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
        "$station_build/handover_screenshot" "$images" || status=$?
fi
# xvfb-run signals its Xvfb without waiting for it; were the namespace to end
# first, the kernel's SIGKILL would leave the display's lock file in /tmp.
for ((i = 0; i < 100; i++)); do
    pgrep -x Xvfb >/dev/null || break
    sleep 0.1
done
# Root drew them; they belong to whoever owns the checkout.
chown -R --reference="$STATION_ROOT/docs" "$images"
if [ "$status" -ne 0 ]; then
    echo "make-screenshots: the tool failed (status $status). A message it did not expect can come from another program on this machine stopping recordings by name (a test run outside a namespace); run again when nothing else records." >&2
    exit "$status"
fi
echo "make-screenshots: the pictures are in $images"
