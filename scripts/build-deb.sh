#!/bin/bash
# Builds the Debian package of the station and checks it:
#
#   scripts/build-deb.sh
#
# Result: dist/vorarezididez_<version>_<arch>.deb in the project folder.
#
# It first installs what the build needs (debian/control's Build-Depends with
# build-essential, and the packaging tools: dpkg-dev, lintian,
# desktop-file-utils) when something is missing: as root directly, otherwise
# it runs itself again through sudo.
# With everything there it needs no root. The package is built from a copy
# of the source tree in build-deb/, so the checkout gains no build residue
# and nothing is written outside the project folder. Then lintian checks the
# package (any error fails the build; warnings are printed) and
# desktop-file-validate its menu entry; only a package that passed both is
# put into dist/. The tests are not run here: scripts/test.sh runs them.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work="$root/build-deb"
dist="$root/dist"
package=vorarezididez

# What builds and checks the package besides debian/control's
# Build-Depends, which are read from debian/control itself (apt-get
# build-dep on the source folder, which adds build-essential), so that no
# second list can fall behind it.
tools=(dpkg-dev lintian desktop-file-utils)

# shellcheck source=setup-lib.sh
. "$root/scripts/setup-lib.sh"

mapfile -t missing < <(missing_packages "${tools[@]}")
if [ ${#missing[@]} -ne 0 ] || ! dpkg-checkbuilddeps "$root/debian/control" 2>/dev/null; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "build-deb: packaging tools (${missing[*]:-all there}) or debian/control's" \
            "Build-Depends are missing" >&2
        station_as_root "install them with apt-get"
    fi
    echo "build-deb: installing the packaging tools and debian/control's Build-Depends"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${tools[@]}"
    apt-get build-dep -y --no-install-recommends "$root/"
fi

# An earlier run's package goes first: a failed build or check leaves none.
rm -f "$dist/${package}"_*.deb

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

# The reasons for the overridden tags are in debian/vorarezididez.lintian-overrides.
echo "build-deb: lintian (errors fail the build, warnings are shown)"
# --fail-on came with lintian 2.77 (Debian 11); the older one (Debian 10's
# 2.15) stops at an option it does not know, and fails on errors anyway.
if lintian --help 2>/dev/null | grep -q -- '--fail-on'; then
    lintian --fail-on error --info "$changes"
else
    lintian --info "$changes"
fi

echo "build-deb: desktop-file-validate"
unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
desktop_file="$unpacked/usr/share/applications/$package.desktop"
[ -f "$desktop_file" ] || { echo "build-deb: the package has no $package.desktop" >&2; exit 1; }
desktop-file-validate "$desktop_file"

# Only a package that passed both checks reaches dist/.
mkdir -p "$dist"
cp "$deb" "$dist/"
deb="$dist/$(basename "$deb")"
echo "build-deb: $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb --contents "$deb"
