#!/bin/bash
# Builds the station with warnings as errors and runs every test.
#
#   scripts/test.sh [ctest options, e.g. -R tst_form]
#
# The same command as root or as a user. Root gives the tests a process
# namespace of their own, lets the fault tests mount small disks and runs the
# package's install test, so as a user the script runs itself again through
# sudo; where there is no sudo it runs the tests as they are, and those that
# need root skip themselves. The tests that record sound start their own
# PulseAudio server and stop it afterwards (tests/sound/pulse-sandbox.sh), so
# no sound hardware or desktop session is involved. The exit status is that
# of ctest.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-tests"

# shellcheck source=setup-lib.sh
. "$root/scripts/setup-lib.sh"
if command -v sudo >/dev/null 2>&1; then
    station_as_root "run the tests in namespaces of their own" "$@"
fi

# How long each stage took, for the README's figures and CI's log.
stage_started=$SECONDS
stage_done() {
    echo "== $1: $((SECONDS - stage_started)) s"
    stage_started=$SECONDS
}

"$root/scripts/install-deps.sh"
stage_done "packages"

cmake -S "$root" -B "$build" -DSTATION_WERROR=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" --parallel "$(nproc)"
stage_done "build"

# The Debian package for the install test at the end (below) is built while
# the tests run, at the lowest priority: most of CTest's time is the sound
# tests' real seconds, with the cores idle, and the package's own Release
# build takes minutes. The programs the tests record with keep their
# priority over it. It changes the machine's packages for a moment, so it
# runs only as root, on a machine where the package is not installed
# already (CI's throwaway machine).
install_test=0
if [ "$(id -u)" -eq 0 ] && [ -z "${STATION_SKIP_INSTALL_TEST:-}" ] && [ "$#" -eq 0 ]; then
    install_test=1
    package_log="$build/package-build.log"
    echo "== the Debian package builds meanwhile (log: $package_log)"
    # A session of its own, so that a run that stops early ends the whole
    # build with it.
    setsid nice -n 19 "$root/scripts/build-deb.sh" >"$package_log" 2>&1 &
    package_build=$!
    trap '[ -z "${package_build:-}" ] || kill -TERM -- "-$package_build" 2>/dev/null || true' EXIT
fi

# Widgets need no screen in the tests.
export QT_QPA_PLATFORM=offscreen
cd "$build"

# As root the tests get a process namespace of their own, so that no process
# they start outlives them, even when a test fails before ending what it
# started. (The station stops only what it started itself, through its own
# handles, so the tests need the namespace for nothing else; without it
# they run as they are.) A shell is the namespace's first process: it
# collects the processes left to it, and ends them all when it exits, also
# on Ctrl+C.
status=0
# Four tests at a time, the sound tests too: each records through a sound
# server of its own (tests/CMakeLists.txt). Most of a sound test is real
# seconds of sound, with the cores idle: four at a time on two cores used
# under half of their time, and every test kept within its bounds. A test
# that skipped some of its functions shows as skipped, and the list below
# says which and why.
ctest_args=(--parallel 4 "$@")
# The station keeps its lock and its capture mark in the home folder that the
# password database names, whatever HOME says. In the namespace that folder,
# and HOME, is an empty scratch disk, so that no test leaves a file in root's
# real home or meets what a station of the machine keeps there. Temporary files
# (the tests' throwaway homes, the sound server's and Qt's runtime folders)
# go to a folder of this run, removed at its end.
if [ "$(id -u)" -eq 0 ] && unshare --mount --pid --fork --mount-proc true 2>/dev/null; then
    scratch_home=$(mktemp -d /tmp/station-tests-home.XXXXXX)
    scratch_tmp=$(mktemp -d /tmp/station-tests-tmp.XXXXXX)
    export TMPDIR=$scratch_tmp
    unshare --mount --pid --fork --mount-proc --kill-child=TERM -- \
        bash -c 'home=$1; shift
                 if mount -t tmpfs -o size=16m,mode=0700 station-tests "$home" &&
                    awk -F: -v OFS=: -v home="$home" "\$3 == 0 { \$6 = home } { print }" \
                        /etc/passwd > "$home/passwd" &&
                    mount --bind "$home/passwd" /etc/passwd; then
                     rm -f "$home/passwd" # the bind keeps it
                 fi
                 # HOME too: the sound clients keep their cookie and the
                 # station its tools log under it.
                 export HOME=$home
                 unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME XDG_CACHE_HOME
                 trap "exit 130" INT; trap "exit 143" TERM HUP
                 ctest --output-on-failure "$@" &
                 wait $!' ctest "$scratch_home" "${ctest_args[@]}" || status=$?
    rmdir "$scratch_home" 2>/dev/null || true
    rm -rf "$scratch_tmp"
    unset TMPDIR
else
    ctest --output-on-failure "${ctest_args[@]}" || status=$?
fi
stage_done "CTest"
# What skipped and why, from the log of this run: QtTest's SKIP lines, each
# under the name of its test. As root, with every package installed, nothing
# skips; elsewhere the tests that need root, FUSE or loop devices do.
log="$build/Testing/Temporary/LastTest.log"
if [ -f "$log" ]; then
    awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 }
         /^SKIP   : / { sub(/^SKIP   : /, ""); skipped[++n] = test ": " $0 }
         END { printf "== %d test functions skipped%s\n", n, n ? ":" : ""
               for (i = 1; i <= n; i++) print "   " skipped[i] }' "$log"
fi
# The Debian package, built meanwhile: installed, opened and purged.
if [ "$install_test" = 1 ]; then
    echo "== install test of the Debian package"
    built=0
    wait "$package_build" && built=1
    package_build=
    if [ "$built" = 1 ]; then
        "$root/tests/packaging/install-test.sh" --no-build || status=$?
        stage_done "the package's build (beside CTest) and install test, after CTest"
    else
        echo "test: FAILED: the package's build; the end of its log ($package_log):" >&2
        tail -n 40 "$package_log" >&2
        status=1
    fi
fi
exit "$status"
