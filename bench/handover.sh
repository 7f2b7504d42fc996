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
# 7.5-hour shift, and restoring a 15-minute answer from a 3-hour shift.
# HANDOVER_BENCH_PARTS="witness" (or "export") runs one part only.
#
# Needs root (as a user it runs itself again through sudo): the image is
# attached to a loop device and mounted with exfat-fuse in a mount namespace
# of its own; nothing else on the machine changes. Builds and works in
# $BENCH_BUILD/handover (default /tmp/vorarezididez-bench/handover); the
# answers are made with lame from a tone once and kept there.
# Writes its lines into the hand-over section of bench/RESULTS.md.

set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=timing.sh
. "$bench_dir/timing.sh"
root=$(cd "$bench_dir/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=../scripts/setup-lib.sh
. "$root/scripts/setup-lib.sh"

work=${BENCH_BUILD:-/tmp/vorarezididez-bench}/handover
runs=${1:-5}
answers=30
seconds=900

if [ "${HANDOVER_BENCH_INSIDE:-}" != 1 ]; then
    station_as_root "mount an exFAT image in a private mount namespace" "$@"
    missing=$(missing_packages cmake g++ make qtbase5-dev libmpg123-dev nettle-dev pkg-config lame sox \
              exfatprogs exfat-fuse util-linux python3)
    if [ -n "$missing" ]; then
        export DEBIAN_FRONTEND=noninteractive
        # shellcheck disable=SC2086
        apt-get update && apt-get install -y --no-install-recommends $missing
    fi
    mkdir -p "$work"
    cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DSTATION_BUILD_TESTS=OFF \
        -DSTATION_BUILD_BENCH=ON >/dev/null
    cmake --build "$work/build" --target vorarezididez-handover witness_cost \
        --parallel "$(nproc)" >/dev/null
    # A PID namespace too, so that exfat-fuse ends with the bench whatever happens.
    HANDOVER_BENCH_INSIDE=1 exec unshare --mount --propagation private --pid --fork --mount-proc \
        -- "$0" "$@"
fi

program=$work/build/handover_app/vorarezididez-handover
parts=${HANDOVER_BENCH_PARTS:-export witness}
if [[ " $parts " == *" witness "* ]]; then
    "$bench_dir/handover-witness.sh" "$work" "$program" "$work/build/bench/witness_cost/witness_cost" \
        "$runs"
fi
[[ " $parts " == *" export "* ]] || exit 0
home=$work/home
talvo=$home/Музыка/ТАЛВО
stem="1смена-1поток-14кабинет-15.12.2026-09-00-00"
report=$talvo/ОТЧЕТ-$stem.txt
journal=$talvo/ЖУРНАЛ-$stem.jsonl

# The shift, made once: one 15-minute answer encoded by lame from a tone,
# copied into 30 answers with the station's file names, a report line each
# and the journal's record with its hash, as the station writes them.
if [ ! -s "$journal" ]; then
    echo "handover bench: making the shift (one lame encode of $seconds s)"
    rm -rf "$home"
    mkdir -p "$talvo"
    sox -n -r 44100 -c 1 -b 16 -t wav - synth "$seconds" sine 440 vol 0.3 |
        lame --quiet -b 128 - "$work/answer.mp3"
    sha=$(sha256sum "$work/answer.mp3" | cut -d' ' -f1)
    size=$(stat -c %s "$work/answer.mp3")
    : >"$report"
    : >"$journal.tmp"
    for n in $(seq 1 "$answers"); do
        class="9 А"; folder=9_А
        [ $((n % 3)) -eq 1 ] && { class="10 Б"; folder=10_Б; }
        start=$(date -u -d "@$((9 * 3600 + n * 960))" +%H:%M:%S)
        stop=$(date -u -d "@$((9 * 3600 + n * 960 + seconds))" +%H:%M:%S)
        file="$folder/Ученик_$n-${start//:/-}.mp3"
        mkdir -p "$talvo/$folder"
        cp "$work/answer.mp3" "$talvo/$file"
        line="$n) Ученик $n - $class класс - Начало: $start - Окончание: $stop - Длительность: 15:00 - Обучающийся без ОВЗ"
        printf '%s\n' "$line" >>"$report"
        printf '{"event":"end","kind":"answer","number":%d,"class":"%s","name":"Ученик %d","extended":false,"date":"2026-12-15","start":"%s","stop":"%s","file":"%s","duration_s":%d,"timed_out":false,"recovered":false,"length_ms":%d,"silences":[],"sha256":"%s","size":%d,"report_line":"%s"}\n' \
            "$n" "$class" "$n" "$start" "$stop" "$file" "$seconds" "$((seconds * 1000))" "$sha" "$size" "$line" \
            >>"$journal.tmp"
    done
    mv "$journal.tmp" "$journal"
fi
payload=$(find "$talvo" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
mb=$(awk -v b="$payload" 'BEGIN { printf "%.1f", b / 1e6 }')

image=$work/stick.img
mnt=$work/stick
cleanup() {
    umount "$mnt" 2>/dev/null || true
    if [ -n "${loop:-}" ]; then losetup -d "$loop" 2>/dev/null || true; fi
    rm -f "$image"
}
trap cleanup EXIT
rm -f "$image"
# Written out in full, not sparse: the host's file system would otherwise
# allocate the image's blocks during whichever copy comes first.
head -c 1G /dev/zero >"$image"
mkfs.exfat "$image" >/dev/null
loop=$(losetup -f --show "$image")
mkdir -p "$mnt"
mount.exfat-fuse "$loop" "$mnt"

# Sectors the loop device has read so far (the third field of its stat).
sectors() { awk '{ print $3 }' "/sys/block/$(basename "$loop")/stat"; }
per_byte() { awk -v s="$1" -v b="$payload" 'BEGIN { printf "%.2f", s * 512 / b }'; }

export_s=() verify_s=() cp_s=() sync_s=() sum_s=() export_read=() verify_read=() sum_read=()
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
run_copy() {
    rm -rf "${mnt:?}"/* && sync
    local t
    t=$(now)
    cp -r "$talvo" "$mnt/copy"
    cp_s+=("$(since "$t")")
    t=$(now)
    sync
    sync_s+=("$(since "$t")")
    local r
    r=$(sectors)
    t=$(now)
    # The device's buffers, and the copies' own pages in the FUSE file
    # system, which --flushbufs alone leaves: without them dropped too,
    # sha256sum reads no sector of the stick.
    blockdev --flushbufs "$loop"
    (cd "$mnt/copy" && find . -type f -exec dd if={} iflag=nocache count=0 status=none \; &&
        find . -type f -print0 | xargs -0 sha256sum >/dev/null)
    sum_s+=("$(since "$t")")
    sum_read+=("$(per_byte $(($(sectors) - r)))")
}
# Each goes first in every other run: whatever the first copy onto a fresh
# mount pays is shared out evenly.
for r in $(seq 1 "$runs"); do
    if [ $((r % 2)) -eq 1 ]; then run_export; run_copy; else run_copy; run_export; fi
    echo "handover bench: run $r: export ${export_s[-1]} s, verify ${verify_s[-1]} s;" \
         "cp ${cp_s[-1]} s, sync ${sync_s[-1]} s, flushbufs + sha256sum ${sum_s[-1]} s;" \
         "read per payload byte: export ${export_read[-1]}, verify ${verify_read[-1]}, sha256sum ${sum_read[-1]}"
done

e=$(median "${export_s[@]}"); v=$(median "${verify_s[@]}")
c=$(median "${cp_s[@]}"); s=$(median "${sync_s[@]}"); h=$(median "${sum_s[@]}")
rate() { awk -v m="$mb" -v t="$1" 'BEGIN { printf "%.1f", m / t }'; }
synced=$(awk -v a="$c" -v b="$s" -v d="$h" 'BEGIN { print a + b + d }')
ratio_synced=$(awk -v p="$synced" -v e="$e" 'BEGIN { printf "%.2f", p / e }')
ratio_verify=$(awk -v p="$h" -v e="$v" 'BEGIN { printf "%.2f", p / e }')
met_synced=$(awk -v r="$ratio_synced" 'BEGIN { print (r >= 0.8) ? "yes" : "**no**" }')
met_verify=$(awk -v r="$ratio_verify" 'BEGIN { print (r >= 0.9) ? "yes" : "**no**" }')
er=$(median "${export_read[@]}"); vr=$(median "${verify_read[@]}"); sr=$(median "${sum_read[@]}")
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

- samples, s: export ${export_s[*]}; verify ${verify_s[*]}; cp ${cp_s[*]}; sync ${sync_s[*]}; flushbufs + sha256sum ${sum_s[*]}
- sectors read × 512 per payload byte: export ${export_read[*]}; verify ${verify_read[*]}; sha256sum ${sum_read[*]}
- The export reads each original once (hashing it as it copies) and each copy once from the
  device after dropping the device's buffers (\`BLKFLSBUF\`); \`sha256sum\` reads the copies
  from the device after \`blockdev --flushbufs\` and \`dd iflag=nocache count=0\` on each copy
  (\`--flushbufs\` alone leaves the copies' pages in the FUSE file system's cache, and
  \`sha256sum\` then reads no sector of the stick).
  The export hashes with nettle, which uses the processor's SHA instructions; coreutils'
  \`sha256sum\` does not. The machine is shared: the load average above is that of other work.
<!-- handover:end -->
END
)
write_results_section "$bench_dir/RESULTS.md" handover "$section"
echo "$section"
