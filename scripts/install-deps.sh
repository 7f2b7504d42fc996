#!/bin/bash
# Installs everything needed to build, run and test the station on Debian 12
# (and on Astra Linux, which shares its package names).
#
#   sudo scripts/install-deps.sh
#
# As root it installs what is missing. Without root it only checks, lists
# what is missing and stops with an error, so the scripts that call it fail
# early with a clear message instead of half-way through a build.

set -euo pipefail

packages=(
    # build
    cmake g++ make pkg-config qtbase5-dev qtbase5-dev-tools
    # decodes the station's own MP3s to measure their level and length
    libmpg123-dev
    # what the program drives: recording, encoding, playback; sox makes the
    # tests' tones, procps gives the screenshot script its pgrep
    pulseaudio pulseaudio-utils alsa-utils libasound2-plugins lame ffmpeg sox procps
    # the window without a screen: virtual display, window tools, screenshots
    xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core qttranslations5-l10n
)

missing_packages() {
    local p status
    for p in "${packages[@]}"; do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
        [ "$status" = "installed" ] || echo "$p"
    done
}

mapfile -t missing < <(missing_packages)

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#packages[@]} packages are installed."
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    {
        echo "install-deps: these packages are missing: ${missing[*]}"
        echo "install-deps: run as root to install them: sudo $0"
        echo "install-deps: или установите их от имени root: sudo apt-get install ${missing[*]}"
    } >&2
    exit 1
fi

echo "install-deps: installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"

mapfile -t missing < <(missing_packages)
if [ ${#missing[@]} -ne 0 ]; then
    echo "install-deps: still missing after apt-get: ${missing[*]}" >&2
    exit 1
fi
echo "install-deps: all ${#packages[@]} packages are installed."
