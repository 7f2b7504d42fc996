#!/bin/bash
# Builds the Debian package of the station and checks it:
#
#   scripts/build-deb.sh
#
# Result: dist/vorarezididez_<version>_<arch>.deb in the project folder.
#
# It first installs what the build needs (debian/control's Build-Depends and
# the packaging tools: dpkg-dev, lintian, desktop-file-utils) when something
# is missing: as root directly, otherwise it runs itself again through sudo.
# With everything there it needs no root. The package is built from a copy of the source tree
# in build-deb/, so the checkout gains no build residue and nothing is
# written outside the project folder. Then lintian checks the package (any
# error fails the build; warnings are printed) and desktop-file-validate its
# menu entry. The tests are not run here: scripts/test.sh runs them.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work="$root/build-deb"
dist="$root/dist"
package=vorarezididez

# Build-Depends of debian/control, plus what builds and checks the package.
# dpkg-checkbuilddeps below makes sure the two lists agree.
packages=(
    debhelper cmake qtbase5-dev qtbase5-dev-tools
    dpkg-dev g++ make lintian desktop-file-utils
)

# shellcheck source=setup-lib.sh
. "$root/scripts/setup-lib.sh"

mapfile -t missing < <(missing_packages "${packages[@]}")
if [ ${#missing[@]} -ne 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "build-deb: these packages are missing: ${missing[*]}" >&2
        station_as_root "install them with apt-get"
    fi
    echo "build-deb: installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${packages[@]}"
fi

# A fresh copy of the sources: everything but version control, build
# folders, earlier packages and the residue of a build run in the tree.
rm -rf "$work"
mkdir -p "$work/src"
tar -C "$root" -cf - \
    --exclude=./.git --exclude=./build --exclude='./build-*' --exclude=./dist \
    --exclude='./obj-*' --exclude=./debian/.debhelper --exclude="./debian/$package" \
    --exclude=./debian/files --exclude='./debian/*.substvars' \
    --exclude=./debian/debhelper-build-stamp \
    . | tar -C "$work/src" -xf -

cd "$work/src"
dpkg-checkbuilddeps
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
# Binary only, unsigned; dpkg-buildpackage puts its results next to src/.
dpkg-buildpackage -us -uc -b

deb="$work/${package}_${version}_${arch}.deb"
changes="$work/${package}_${version}_${arch}.changes"
[ -f "$deb" ] || { echo "build-deb: no $deb after the build" >&2; exit 1; }

mkdir -p "$dist"
rm -f "$dist/${package}"_*.deb
cp "$deb" "$dist/"
deb="$dist/$(basename "$deb")"

# The reasons for the overridden tags are in debian/vorarezididez.lintian-overrides.
echo "build-deb: lintian (errors fail the build, warnings are shown)"
lintian --fail-on error --info "$changes"

echo "build-deb: desktop-file-validate"
unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
desktop_file="$unpacked/usr/share/applications/$package.desktop"
[ -f "$desktop_file" ] || { echo "build-deb: the package has no $package.desktop" >&2; exit 1; }
desktop-file-validate "$desktop_file"

echo "build-deb: $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb --contents "$deb"
