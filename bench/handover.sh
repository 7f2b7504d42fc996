#!/bin/bash
# The hand-over's bench: writes a shift of 30 answers of 15 minutes each
# (about 430 MB) as a bag onto an exFAT image, the file system of memory
# sticks, and compares it with a plain copy of the same files read back
# from the device: cp -r, sync, blockdev --flushbufs, sha256sum. The
# device's read counter shows that the export's read-back and --verify read
# the stick rather than memory.
#
#   bench/handover.sh [runs]    # default 5 runs of each, taking turns to go first
#
# It also benches the shift's recording as the answers' witness (its own
# section of bench/RESULTS.md): comparing 30 answers of 15 minutes with a
# 7.5-hour shift, and restoring a 15-minute answer from a 3-hour shift; and
# the check of a stick of twenty copies (bench/handover-stick.sh, its own
# section). HANDOVER_BENCH_PARTS="witness" (or "export", "stick", or some of
# them) runs those parts only.
#
# Needs root (as a user it runs itself again through sudo): the image is
# attached to a loop device and mounted with exfat-fuse in a mount namespace
# of its own; nothing else on the machine changes. Builds in the folder of
# bench/run.sh's Release build, $BENCH_BUILD/station (default
# /tmp/vorarezididez-bench), and works in $BENCH_BUILD/handover; the
# answers are made with lame from a tone once and kept there.
# Writes its lines into the hand-over section of bench/RESULTS.md.

set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=timing.sh
. "$bench_dir/timing.sh"
root=$(cd "$bench_dir/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=../scripts/setup-lib.sh
. "$root/scripts/setup-lib.sh"

build=${BENCH_BUILD:-/tmp/vorarezididez-bench}/station
work=${BENCH_BUILD:-/tmp/vorarezididez-bench}/handover
runs=${1:-5}
answers=30
seconds=900

if [ "${HANDOVER_BENCH_INSIDE:-}" != 1 ]; then
    station_as_root "mount an exFAT image in a private mount namespace" "$@"
    missing=$(missing_packages cmake g++ make qtbase5-dev libmpg123-dev nettle-dev pkg-config lame sox \
              exfatprogs exfat-fuse util-linux python3 time ffmpeg)
    if [ -n "$missing" ]; then
        export DEBIAN_FRONTEND=noninteractive
        # shellcheck disable=SC2086
        apt-get update && apt-get install -y --no-install-recommends $missing
    fi
    mkdir -p "$work"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTATION_BUILD_TESTS=OFF \
        -DSTATION_BUILD_BENCH=ON >/dev/null
    cmake --build "$build" --target vorarezididez-handover witness_cost \
        --parallel "$(nproc)" >/dev/null
    # A PID namespace too, so that exfat-fuse ends with the bench whatever happens.
    HANDOVER_BENCH_INSIDE=1 exec unshare --mount --propagation private --pid --fork --mount-proc \
        -- "$0" "$@"
fi

program=$build/handover_app/vorarezididez-handover
parts=${HANDOVER_BENCH_PARTS:-export witness stick}
if [[ " $parts " == *" witness "* ]]; then
    "$bench_dir/handover-witness.sh" "$work" "$program" "$build/bench/witness_cost/witness_cost" \
        "$runs"
fi
if [[ " $parts " == *" stick "* ]]; then
    "$bench_dir/handover-stick.sh" "$work" "$program" "$runs"
fi
[[ " $parts " == *" export "* ]] || exit 0
home=$work/home
talvo=$home/Музыка/ТАЛВО
stem="1смена-1поток-14кабинет-15.12.2026-09-00-00"
report=$talvo/ОТЧЕТ-$stem.txt
journal=$talvo/ЖУРНАЛ-$stem.jsonl

# The shift, made once: one 15-minute answer encoded by lame from a tone,
# copied into 30 answers (make_shift).
if [ ! -s "$journal" ]; then
    echo "handover bench: making the shift (one lame encode of $seconds s)"
    make_answer "$work/answer.mp3" "$seconds"
    make_shift "$home" "$stem" "$answers" "$seconds" "$work/answer.mp3"
fi
payload=$(find "$talvo" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
mb=$(awk -v b="$payload" 'BEGIN { printf "%.1f", b / 1e6 }')

mnt=$work/stick
trap end_stick EXIT
make_stick "$work/stick.img" 1G "$mnt"

# Sectors the loop device has read so far (the third field of its stat).
sectors() { awk '{ print $3 }' "/sys/block/$(basename "$loop")/stat"; }
per_byte() { awk -v s="$1" -v b="$payload" 'BEGIN { printf "%.2f", s * 512 / b }'; }

export_s=() verify_s=() cp_s=() sync_s=() sum_s=() cat_s=()
export_read=() verify_read=() sum_read=() cat_read=()
run_export() {
    rm -rf "${mnt:?}"/* && sync
    local t r
    r=$(sectors)
    t=$(now)
    # The bench's shift has no recording of its own, which the check
    # remarks on: status 4, written and verified with remarks.
    local status=0
    "$program" --export "$report" "$mnt" >/dev/null 2>&1 || status=$?
    if [ "$status" -ne 0 ] && [ "$status" -ne 4 ]; then
        echo "handover bench: --export failed with status $status" >&2
        exit 1
    fi
    export_s+=("$(since "$t")")
    export_read+=("$(per_byte $(($(sectors) - r)))")
    r=$(sectors)
    t=$(now)
    "$program" --verify "$mnt/$stem" >/dev/null
    verify_s+=("$(since "$t")")
    verify_read+=("$(per_byte $(($(sectors) - r)))")
}
# Reads every file of the copy from the device with the command given,
# its pages and the device's buffers dropped first (inside the time, as
# --verify drops them inside its own); adds the seconds and the sectors
# read to the arrays named $1 and $2.
read_copies() {
    local -n took=$1 sectors_read=$2
    shift 2
    local r t
    r=$(sectors)
    t=$(now)
    drop_pages "$mnt/copy" "$loop"
    find "$mnt/copy" -type f -exec "$@" {} + >/dev/null
    took+=("$(since "$t")")
    sectors_read+=("$(per_byte $(($(sectors) - r)))")
}
run_copy() {
    rm -rf "${mnt:?}"/* && sync
    local t
    t=$(now)
    cp -r "$talvo" "$mnt/copy"
    cp_s+=("$(since "$t")")
    t=$(now)
    sync
    sync_s+=("$(since "$t")")
    read_copies sum_s sum_read sha256sum
    # The same bytes read and thrown away: what reading alone costs.
    read_copies cat_s cat_read cat
}
# Each goes first in every other run: whatever the first copy onto a fresh
# mount pays is shared out evenly.
for r in $(seq 1 "$runs"); do
    if [ $((r % 2)) -eq 1 ]; then run_export; run_copy; else run_copy; run_export; fi
    echo "handover bench: run $r: export ${export_s[-1]} s, verify ${verify_s[-1]} s;" \
         "cp ${cp_s[-1]} s, sync ${sync_s[-1]} s, flushbufs + sha256sum ${sum_s[-1]} s, flushbufs + cat ${cat_s[-1]} s;" \
         "read per payload byte: export ${export_read[-1]}, verify ${verify_read[-1]}, sha256sum ${sum_read[-1]}, cat ${cat_read[-1]}"
done

e=$(median "${export_s[@]}"); v=$(median "${verify_s[@]}")
c=$(median "${cp_s[@]}"); s=$(median "${sync_s[@]}"); h=$(median "${sum_s[@]}")
k=$(median "${cat_s[@]}")
rate() { awk -v m="$mb" -v t="$1" 'BEGIN { printf "%.1f", m / t }'; }
synced=$(awk -v a="$c" -v b="$s" -v d="$h" 'BEGIN { print a + b + d }')
ratio_synced=$(awk -v p="$synced" -v e="$e" 'BEGIN { printf "%.2f", p / e }')
ratio_verify=$(awk -v p="$h" -v e="$v" 'BEGIN { printf "%.2f", p / e }')
ratio_read=$(awk -v p="$k" -v e="$v" 'BEGIN { printf "%.2f", p / e }')
met_synced=$(awk -v r="$ratio_synced" 'BEGIN { print (r >= 0.8) ? "yes" : "**no**" }')
met_verify=$(awk -v r="$ratio_verify" 'BEGIN { print (r >= 0.9) ? "yes" : "**no**" }')
er=$(median "${export_read[@]}"); vr=$(median "${verify_read[@]}"); sr=$(median "${sum_read[@]}")
kr=$(median "${cat_read[@]}")
met_er=$(awk -v r="$er" 'BEGIN { print (r >= 1) ? "yes" : "**no**" }')
met_vr=$(awk -v r="$vr" 'BEGIN { print (r >= 1) ? "yes" : "**no**" }')

section=$(cat <<END
<!-- handover:begin (written by bench/handover.sh) -->
## Hand-over

Generated by \`bench/handover.sh\` on $(date -u) (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)).
A shift of $answers answers of $seconds s each ($mb MB, 128 kbit/s MP3s from lame)
written onto an exFAT image of 1 GiB (written out in full; loop device, exfat-fuse); median of $runs runs each, taking turns to go first.

| figure | seconds | MB/s | device sectors read × 512 / payload bytes | against the hand-over | goal | met? |
|---|---|---|---|---|---|---|
| \`--export\`: list, copy with hashing, fsync, read back from the device (buffers dropped) and compare, bagit.txt | $e | $(rate "$e") | $er (goal ≥ 1: $met_er) | — | | |
| \`cp -r\`, \`sync\`, \`blockdev --flushbufs\` and the copies' pages dropped, then \`sha256sum\` of the copies | $synced | $(rate "$synced") | $sr (the \`sha256sum\`) | export at $ratio_synced × its speed | ≥ 0.8 × | $met_synced |
| \`--verify\` of the bag (every file re-read from the device, buffers dropped) | $v | $(rate "$v") | $vr (goal ≥ 1: $met_vr) | — | | |
| \`blockdev --flushbufs\`, the copies' pages dropped, then \`sha256sum\` of the copies | $h | $(rate "$h") | $sr | verify at $ratio_verify × its speed | ≥ 0.9 × | $met_verify |
| the same, then \`cat\` of the copies to /dev/null: a plain read of the same bytes, hashing nothing | $k | $(rate "$k") | $kr | verify at $ratio_read × its speed | — | — |

- samples, s: export ${export_s[*]}; verify ${verify_s[*]}; cp ${cp_s[*]}; sync ${sync_s[*]}; flushbufs + sha256sum ${sum_s[*]}; flushbufs + cat ${cat_s[*]}
- sectors read × 512 per payload byte: export ${export_read[*]}; verify ${verify_read[*]}; sha256sum ${sum_read[*]}; cat ${cat_read[*]}
- The export reads each original once (hashing it as it copies) and each copy once from the
  device after dropping the device's buffers (\`BLKFLSBUF\`); \`sha256sum\` reads the copies
  from the device after \`blockdev --flushbufs\` and \`dd iflag=nocache count=0\` on each copy
  (\`--flushbufs\` alone leaves the copies' pages in the FUSE file system's cache, and
  \`sha256sum\` then reads no sector of the stick).
  The export hashes with nettle, which uses the processor's SHA instructions; coreutils'
  \`sha256sum\` does not, so the plain read (\`cat\`) is the fairer measure of how near
  \`--verify\` comes to what reading the stick alone takes. The image file lies in the
  host's memory, so this "stick" reads as fast as the loop device and exfat-fuse allow:
  the hardest case for the hashing to keep up with. The machine is shared: the load
  average above is that of other work.
<!-- handover:end -->
END
)
write_results_section "$bench_dir/RESULTS.md" handover "$section"
echo "$section"
