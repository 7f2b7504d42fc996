#!/bin/bash
# Installs everything needed to build, run and test the station on Debian 12
# (and on Astra Linux, which shares its package names).
#
#   scripts/install-deps.sh
#
# It installs what is missing with apt-get: as root directly, otherwise
# through sudo (it runs itself again with sudo, only when something is
# missing). Where neither works it lists what is missing and stops with an
# error, so the scripts that call it fail early with a clear message instead
# of half-way through a build.

set -euo pipefail

# shellcheck source=setup-lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/setup-lib.sh"

packages=(
    # build
    cmake g++ make pkg-config qtbase5-dev qtbase5-dev-tools
    # decodes the station's own MP3s to measure their level and length;
    # nettle hashes them for the journal and their hand-over
    libmpg123-dev nettle-dev
    # asks the sound server which input each capture records from
    libpulse-dev
    # tells speech from other sound in the recordings (WebRTC's voice detector)
    libwebrtc-audio-processing-dev
    # what the program drives: recording, encoding, playback; sox makes the
    # tests' tones, procps gives the screenshot script its pgrep
    pulseaudio pulseaudio-utils alsa-utils libasound2-plugins lame ffmpeg sox procps
    # the window without a screen: virtual display, window tools, screenshots
    xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core qttranslations5-l10n
    # Russian speech for the voice tests, the bench and the sandbox's room,
    # without a microphone
    espeak-ng
    # the hand-over's tests and bench: an exFAT image (as on a memory stick),
    # mounted through FUSE in the tests' own mount namespace; an ext4 image
    # with a file no one may remove (mkfs.ext4, chattr)
    exfatprogs exfat-fuse e2fsprogs
)

mapfile -t missing < <(missing_packages "${packages[@]}")

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#packages[@]} packages are installed."
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: these packages are missing: ${missing[*]}" >&2
    station_as_root "install them with apt-get"
fi

echo "install-deps: installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"

mapfile -t missing < <(missing_packages "${packages[@]}")
if [ ${#missing[@]} -ne 0 ]; then
    echo "install-deps: still missing after apt-get: ${missing[*]}" >&2
    exit 1
fi
echo "install-deps: all ${#packages[@]} packages are installed."
