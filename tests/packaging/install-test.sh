#!/bin/bash
# Installs the station's Debian package, starts the installed program,
# removes the package again and checks that it left nothing behind but the
# user's recordings:
#
#   sudo tests/packaging/install-test.sh            # builds dist/*.deb first
#   sudo tests/packaging/install-test.sh --no-build # tests the dist/*.deb there is
#
# Meant for a throwaway machine (CI runs it as root), but safe on a work
# machine too: it refuses to start when the package or its folder is already
# there, and on every way out, failure and Ctrl+C included, it purges the
# package it installed. Tools it needs and lacks (Xvfb, xdotool, wmctrl, the
# openbox window manager, desktop-file-utils) are installed and stay.
#
# The program runs as an operator meets it: started by the command of its
# menu entry, with a window manager that closes the window as a click on the
# title bar's cross does. It runs in private mount and process namespaces in
# which /etc gains the marker file the program looks for (unless the machine
# has it) and the password database names a throwaway home, which is HOME
# too, with its own virtual display.
#
# Exit status 0 when every check passed; the first failed check is named.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
readonly package=vorarezididez
readonly install_dir=/opt/rudidazivud
readonly marker=/etc/astra_version
readonly notice_title='Внимание!'
readonly main_title='Станция записи ответов ТАЛВО'
readonly icons=(logo.png main-record.png start-main-record.png stop-main-record.png
                reset.png microphone.png)
readonly desktop_file=/usr/share/applications/$package.desktop
# How long the program, the display and the window manager may take to
# appear or to end, in seconds. Bounds for a stuck run, not speed limits.
readonly wait_seconds=60

say() { printf 'install-test: %s\n' "$*"; }
fail() {
    printf 'install-test: FAILED: %s\n' "$*" >&2
    exit 1
}

# ---------------------------------------------------------------------------
# Inside the namespaces: start the installed program, answer the start-up
# notice, close the window, report the exit status. Called by the outer part
# below as: install-test.sh --inside WORKDIR PROGRAM
# ---------------------------------------------------------------------------
xvfb_pid=''
wm_pid=''
program_pid=''

# Ends what the inside part started, the program first and the display last.
# Xvfb is asked, not left to the kernel's SIGKILL at the namespace's end, so
# that it removes its lock file and socket from /tmp.
end_children() {
    local pid
    for pid in $program_pid $wm_pid $xvfb_pid; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

inside() {
    local work=$1 program=$2
    trap end_children EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT

    # Nothing mounted from here on reaches the machine's own namespace.
    mount --make-rprivate /
    if [ ! -e "$marker" ]; then
        mkdir -p "$work/etc-layer"
        echo "not Astra Linux: the package install test" >"$work/etc-layer/$(basename "$marker")"
        # No upper layer: /etc stays read-only in here, and vanishes with it.
        mount -t overlay overlay -o "lowerdir=$work/etc-layer:/etc" /etc
        [ -e "$marker" ] || fail "the overlay did not put $marker in place"
    fi

    # A display of its own: Xvfb picks a free number and writes it once it
    # accepts connections.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local i
    for ((i = 0; i < wait_seconds * 10; i++)); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb gave no display number within $wait_seconds s"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
    unset XAUTHORITY

    # The program keeps its lock and its capture mark in the home that the
    # password database names, whatever HOME says: in here that is the
    # throwaway HOME too, so that a station of the same user open elsewhere
    # on the machine neither blocks this run nor meets it.
    awk -F: -v OFS=: -v uid="$(id -u)" -v home="$work/home" '$3 == uid { $6 = home } { print }' \
        /etc/passwd >"$work/passwd"
    mount --bind "$work/passwd" /etc/passwd
    [ "$(getent passwd "$(id -u)" | cut -d: -f6)" = "$work/home" ] ||
        fail "the password database does not name $work/home as the home"

    export HOME="$work/home"
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME QT_QPA_PLATFORM
    # The recordings folder has a Cyrillic name, as on the station.
    export LC_ALL=C.UTF-8

    # The window manager delivers the close request as a desktop does.
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    for ((i = 0; i < wait_seconds * 10; i++)); do
        wmctrl -m >/dev/null 2>&1 && break
        kill -0 "$wm_pid" 2>/dev/null || fail "openbox did not start: $(cat "$work/openbox.log")"
        sleep 0.1
    done
    wmctrl -m >/dev/null 2>&1 || fail "no window manager answered within $wait_seconds s"

    local log="$work/program.log"
    "$program" >"$log" 2>&1 &
    program_pid=$!

    # Prints the id of the first mapped window whose whole title is $1.
    # xdotool dies of BadWindow when a window vanishes while it walks the
    # window tree (the notice closing, the window manager framing the next
    # window), so it looks again until the wait is over.
    find_window() {
        local deadline=$((SECONDS + wait_seconds)) id
        while ((SECONDS < deadline)); do
            id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
            if [ -n "$id" ]; then
                echo "$id"
                return 0
            fi
            sleep 0.1
        done
        return 1
    }

    local notice main
    notice=$(find_window "$notice_title") || true
    [ -n "$notice" ] || fail "no \"$notice_title\" notice within $wait_seconds s; the program said: $(cat "$log")"
    xdotool windowactivate --sync "$notice"
    xdotool key --clearmodifiers Return
    say "the start-up notice appeared and was answered"

    main=$(find_window "$main_title") || true
    [ -n "$main" ] || fail "no window \"$main_title\" within $wait_seconds s; the program said: $(cat "$log")"
    say "the window \"$main_title\" is shown"

    # The window icon is the installed logo: Qt sets _NET_WM_ICON only when
    # the file in $install_dir could be read.
    local icon_property
    icon_property=$(xprop -id "$main" _NET_WM_ICON)
    grep -q 'Icon (' <<<"$icon_property" ||
        fail "the window has no icon: the program did not find $install_dir/logo.png"
    [ -d "$HOME/Музыка" ] || fail "the program did not create $HOME/Музыка"

    wmctrl -i -c "$(printf '0x%x' "$main")"
    local status=
    for ((i = 0; i < wait_seconds * 10; i++)); do
        if ! kill -0 "$program_pid" 2>/dev/null; then
            status=0
            wait "$program_pid" || status=$?
            break
        fi
        sleep 0.1
    done
    [ -n "$status" ] || fail "the program did not end within $wait_seconds s of closing its window"
    program_pid=
    [ "$status" -eq 0 ] || fail "the program ended with status $status; it said: $(cat "$log")"
    say "the window was closed and the program ended with status 0"
}

if [ "${1:-}" = --inside ]; then
    inside "$2" "$3"
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: build, install, check, run, purge, check.
# ---------------------------------------------------------------------------
build=1
case "${1:-}" in
    "") ;;
    --no-build) build=0 ;;
    *) echo "usage: sudo $0 [--no-build]" >&2; exit 2 ;;
esac

[ "$(id -u)" -eq 0 ] || fail "installing a package needs root: sudo $0 $*"

status_of() {
    dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true
}
# Anything but "not there at all" would make the purge below remove
# someone's installation, or blame the test for files it did not put there.
case "$(status_of "$package")" in
    "" | not-installed) ;;
    *) fail "$package is already on this machine ($(status_of "$package")); remove it first: apt-get remove --purge $package" ;;
esac
[ ! -e "$install_dir" ] || fail "$install_dir already exists (an install by hand?); move it away first"

started=$(date +%s.%N)
work=$(mktemp -d /tmp/station-install-test.XXXXXX)
installed=0

cleanup() {
    local status=$?
    trap - EXIT
    if [ "$installed" = 1 ] && [ "$(status_of "$package")" != not-installed ] &&
        [ -n "$(status_of "$package")" ]; then
        say "removing the package after a failure"
        apt-get remove --purge -y "$package" >"$work/cleanup-apt.log" 2>&1 ||
            cat "$work/cleanup-apt.log" >&2
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

export DEBIAN_FRONTEND=noninteractive
tools=(xvfb xdotool wmctrl openbox x11-utils desktop-file-utils)
missing=()
for p in "${tools[@]}"; do
    [ "$(status_of "$p")" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
    say "installing the test's tools: ${missing[*]}"
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "$build" = 1 ]; then
    say "building the package: scripts/build-deb.sh"
    "$root/scripts/build-deb.sh"
fi
built=$(date +%s.%N)

shopt -s nullglob
debs=("$root/dist/${package}"_*.deb)
shopt -u nullglob
[ ${#debs[@]} -eq 1 ] || fail "expected one $root/dist/${package}_*.deb, found ${#debs[@]}"
deb=${debs[0]}
say "package: $deb ($(stat -c %s "$deb") bytes)"

# Directories the package brings, as they were before it came: those that
# did not exist must be gone again after the purge.
mapfile -t payload < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' |
    grep -v '^\.\?$')
: >"$work/dirs-before"
for path in "${payload[@]}"; do
    [ -d "$path" ] && echo "$path" >>"$work/dirs-before"
done

# apt-get takes a path to a file (the "./" form): it installs the
# dependencies too, as an administrator's install would.
installed=1
apt-get install -y "$deb"
[ "$(status_of "$package")" = installed ] || fail "$package is not installed after apt-get install"
dpkg -L "$package" | grep -v '^/\.$' >"$work/files"
say "installed: $(wc -l <"$work/files") paths"

# --- the files in place ----------------------------------------------------
program="$install_dir/$package"
{ [ -f "$program" ] && [ -x "$program" ]; } || fail "$program is not an executable file"
for icon in "${icons[@]}"; do
    [ -s "$install_dir/$icon" ] || fail "the icon $install_dir/$icon is missing or empty"
    grep -qxF "$install_dir/$icon" "$work/files" || fail "$install_dir/$icon is not listed by dpkg -L"
done
[ -f "$desktop_file" ] || fail "no menu entry $desktop_file"
desktop-file-validate "$desktop_file" || fail "$desktop_file does not validate"
exec_line=$(sed -n 's/^Exec=//p' "$desktop_file")
[ "$exec_line" = "$program" ] || fail "the menu entry starts \"$exec_line\", not $program"
icon_name=$(sed -n 's/^Icon=//p' "$desktop_file")
case "$icon_name" in
    /*) [ -s "$icon_name" ] || fail "the menu entry's icon $icon_name is missing" ;;
    *) compgen -G "/usr/share/icons/hicolor/*/apps/$icon_name.png" >/dev/null ||
           fail "the menu entry's icon \"$icon_name\" is in no hicolor size folder" ;;
esac
libraries=$(ldd "$program")
if grep -q 'not found' <<<"$libraries"; then
    fail "libraries of $program are missing: $(grep 'not found' <<<"$libraries")"
fi
# The package's dependencies bring every program the station drives.
for tool in arecord lame ffmpeg ffplay; do
    command -v "$tool" >/dev/null || fail "$tool is not installed along with the package"
done
say "the program, ${#icons[@]} icons, the menu entry and the tools it drives are in place"

# The hand-over program, with a menu entry of its own; its command line
# needs no display, so it is run here: a folder that is no bag fails.
handover="$install_dir/$package-handover"
handover_desktop=/usr/share/applications/$package-handover.desktop
{ [ -f "$handover" ] && [ -x "$handover" ]; } || fail "$handover is not an executable file"
[ -f "$handover_desktop" ] || fail "no menu entry $handover_desktop"
desktop-file-validate "$handover_desktop" || fail "$handover_desktop does not validate"
[ "$(sed -n 's/^Exec=//p' "$handover_desktop")" = "$handover" ] ||
    fail "the hand-over's menu entry does not start $handover"
if ldd "$handover" | grep -q 'not found'; then
    fail "libraries of $handover are missing: $(ldd "$handover" | grep 'not found')"
fi
mkdir -p "$work/not-a-bag"
if "$handover" --verify "$work/not-a-bag" 2>/dev/null; then
    fail "$handover --verify calls a folder without bagit.txt a good copy"
fi
say "the hand-over program and its menu entry are in place"

# --- the installed program, started by its menu entry's command -------------
mkdir -p "$work/home"
# The namespaces' first process is this script again; when it ends, the
# kernel ends everything it started.
unshare --mount --pid --fork --mount-proc --kill-child=TERM -- \
    "$BASH" "$(readlink -f "$0")" --inside "$work" "$exec_line"
ran=$(date +%s.%N)

# Recordings of a shift, which no package operation may touch. Put there
# after the run, so that the run's check of the Музыка folder it creates
# at start-up means something.
recordings="$work/home/Музыка/ТАЛВО"
mkdir -p "$recordings/10А"
printf '1) Иванов Иван - 10А класс - Начало: 09:00:00 - Окончание: 09:12:30 - Длительность: 12:30 - Обучающийся без ОВЗ\n' \
    >"$recordings/ОТЧЕТ-1смена-1поток-14кабинет-15.12.2026-09-00-00.txt"
head -c 65536 /dev/urandom >"$recordings/1смена-1поток-14кабинет-15.12.2026-09-00-00.mp3"
head -c 65536 /dev/urandom >"$recordings/10А/Иванов_Иван-09-00-00.mp3"
(cd "$work/home" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/recordings.sha256"

# --- purge and look for leftovers -----------------------------------------
apt-get remove --purge -y "$package"
installed=0
case "$(status_of "$package")" in
    "" | not-installed) ;;
    *) fail "dpkg still knows $package after the purge: $(status_of "$package")" ;;
esac
left=()
while IFS= read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then
        # A folder that was there before, or that another package owns,
        # is not the package's to remove.
        if [ -d "$path" ] && ! [ -L "$path" ] &&
            { grep -qxF "$path" "$work/dirs-before" || dpkg-query -S "$path" >/dev/null 2>&1; }; then
            continue
        fi
        left+=("$path")
    fi
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "left behind by the purge: ${left[*]}"
[ ! -e "$install_dir" ] || fail "$install_dir is still there after the purge"
compgen -G "/var/lib/dpkg/info/$package.*" >/dev/null &&
    fail "dpkg's records of $package are still there: $(compgen -G "/var/lib/dpkg/info/$package.*")"
say "purged: none of the $(wc -l <"$work/files") paths of the package is left, $install_dir is gone"

(cd "$work/home" && sha256sum --quiet -c "$work/recordings.sha256") ||
    fail "the user's recordings changed"
say "the user's recordings in the test's HOME (Музыка/ТАЛВО) are untouched"

finished=$(date +%s.%N)
say "$(awk -v a="$started" -v b="$built" -v c="$ran" -v d="$finished" 'BEGIN {
    printf "PASSED in %.1f s (tools and package build %.1f s, install and program run %.1f s, purge and checks %.1f s)",
        d - a, b - a, c - b, d - c }')"
