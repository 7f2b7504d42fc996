#!/bin/bash
# Timing and results for the hand-over's bench scripts, sourced by
# bench/handover.sh and bench/handover-witness.sh: one copy of the clock,
# the median and the writing of a section of bench/RESULTS.md.

# Seconds since the epoch, to the nanosecond.
now() { date +%s.%N; }
# Seconds since the time $1 (from now), to the hundredth.
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Puts the section $3, marked "<!-- $2:begin ... <!-- $2:end -->", into the
# results file $1: in place of the section of that mark, or at its end.
write_results_section() {
    SECTION="$3" MARK="$2" python3 - "$1" <<'PY'
import os, re, sys
path = sys.argv[1]
text = open(path).read() if os.path.exists(path) else "# Benchmark results\n"
new = os.environ["SECTION"]
mark = re.escape(os.environ["MARK"])
pattern = re.compile(r"<!-- " + mark + r":begin.*?<!-- " + mark + r":end -->", re.S)
text = pattern.sub(lambda m: new, text) if pattern.search(text) else text.rstrip("\n") + "\n\n" + new + "\n"
open(path, "w").write(text)
PY
}
