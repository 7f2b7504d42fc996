#!/bin/bash
# Checks that the sources call no Qt API newer than the older target's Qt
# 5.11 outside a QT_VERSION check. The calls are those that Qt's
# documentation marks "since 5.12" or later, listed in qt-since-5.12.txt;
# Qt 5.11's own headers are not installable beside the newer Qt of the
# build machines, so a list is what can be checked everywhere.
#
#   scripts/check-qt511.sh [folder]     (default: the project)
#
# A call counts as checked when it lies inside an #if or #elif whose
# condition names QT_VERSION, in either branch: there the newer form stands
# beside the 5.11 one. Prints each unchecked call with what to write
# instead; the exit status is 1 when there is one.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=${1:-$(cd "$here/.." && pwd)}
list="$here/qt-since-5.12.txt"

# The project's C++ files, without build trees.
mapfile -t files < <(cd "$root" && find . \( -name 'build*' -o -name '.git' -o -name dist \) -prune \
                         -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
[ "${#files[@]}" -gt 0 ] || { echo "check-qt511: no sources under $root" >&2; exit 2; }

# The lines of `file` that lie inside a QT_VERSION check, one number a line.
checked_lines() {
    awk '/^[ \t]*#[ \t]*if/ { depth++; checked[depth] = ($0 ~ /QT_VERSION/) }
         /^[ \t]*#[ \t]*elif/ { if ($0 ~ /QT_VERSION/) checked[depth] = 1 }
         /^[ \t]*#[ \t]*endif/ { if (depth > 0) depth-- }
         { for (d = 1; d <= depth; d++) if (checked[d]) { print FNR; break } }' "$1"
}

found=0
declare -A checked
while IFS=$'\t' read -r pattern since instead; do
    case $pattern in ''|'#'*) continue ;; esac
    # file:line:text of each use, less comment lines.
    hits=$(cd "$root" && grep -HnE -- "$pattern" "${files[@]}" |
           grep -vE '^[^:]+:[0-9]+:[[:space:]]*//') || continue
    while IFS= read -r hit; do
        file=${hit%%:*}
        rest=${hit#*:}
        line=${rest%%:*}
        [ -n "${checked[$file]+set}" ] ||
            checked[$file]=" $(checked_lines "$root/$file" | tr '\n' ' ') "
        [[ ${checked[$file]} == *" $line "* ]] && continue
        echo "${file#./}:$rest"
        echo "    Qt $since; write instead: $instead"
        found=1
    done <<< "$hits"
done < "$list"

if [ "$found" -ne 0 ]; then
    echo "check-qt511: Qt calls newer than 5.11 outside a QT_VERSION check (see $list)" >&2
    exit 1
fi
echo "check-qt511: no Qt call newer than 5.11 outside a QT_VERSION check in ${#files[@]} files"
