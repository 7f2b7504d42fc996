# shellcheck shell=bash
# Shared by the set-up scripts; sourced, not run: which packages are
# missing, and getting root for a script that needs it.

# Prints each of the named packages that is not installed, one a line.
missing_packages() {
    local p status
    for p in "$@"; do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
        [ "$status" = "installed" ] || echo "$p"
    done
}

# Returns at once as root. Otherwise runs the calling script again through
# sudo with the same arguments (does not return), so that the same command
# works for root on a bare machine without sudo and for a user with sudo.
# $1 says, for the operator, what root is needed for. Variables the scripts
# read are handed on explicitly: sudo clears the environment, and older
# sudo has no --preserve-env=LIST.
station_as_root() {
    local why=$1
    shift
    [ "$(id -u)" -eq 0 ] && return 0
    if ! command -v sudo >/dev/null 2>&1; then
        {
            echo "$(basename "$0"): root is needed to $why, and there is no sudo here; run it as root: su -c '$0${*:+ $*}'"
            echo "$(basename "$0"): нужны права root, а sudo здесь нет; запустите от имени root: su -c '$0${*:+ $*}'"
        } >&2
        exit 1
    fi
    echo "$(basename "$0"): root is needed to $why; asking sudo. / Нужны права root, запрашиваю sudo." >&2
    local keep=() name
    for name in DISPLAY XAUTHORITY PULSE_SERVER PULSE_COOKIE STATION_SKIP_INSTALL_TEST BENCH_BUILD; do
        [ -n "${!name:-}" ] && keep+=("$name=${!name}")
    done
    exec sudo -- env "${keep[@]}" "$BASH" "$(readlink -f "$0")" "$@"
}
