#!/bin/bash
# The check of a whole stick, benched by bench/handover.sh (which builds the
# program, gets root and a mount namespace of its own): twenty copies of one
# shift, exported once and copied into twenty school folders, checked by
# one `--verify FOLDER`.
# - On an exFAT image under exfat-fuse, against sha256sum of the same files,
#   the pages and the device's buffers dropped first for both.
# - From memory (tmpfs), a medium faster than one core's SHA-256: the check
#   as it runs (two cores) against the same pinned to one core with taskset.
#   The program has no setting for its number of readers, and none is added
#   for the bench: pinned, its two readers share the one core.
# - Its peak memory (VmHWM, GNU time) for twenty copies and for ten.
# Writes its own section of bench/RESULTS.md.
#
#   bench/handover-stick.sh WORK PROGRAM RUNS

set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=timing.sh
. "$bench_dir/timing.sh"
work=$1/many program=$2 runs=$3
copies=20 answers=3 seconds=900
stem="3смена-1поток-14кабинет-15.12.2026-09-00-00"
home=$work/home
report=$home/Музыка/ТАЛВО/ОТЧЕТ-$stem.txt
mkdir -p "$work"
if [ ! -s "$report" ]; then
    echo "handover bench: making the stick's shift ($answers answers of $seconds s)"
    make_answer "$work/answer.mp3" "$seconds"
    make_shift "$home" "$stem" "$answers" "$seconds" "$work/answer.mp3"
fi

mnt=$work/stick
fast=$work/fast
cleanup() {
    umount "$fast" 2>/dev/null || true
    end_stick
}
trap cleanup EXIT
make_stick "$work/stick.img" 1536M "$mnt"
mkdir -p "$fast"

# One export, then the bag copied into each school's folder: twenty whole
# copies, as a school's technician gathers them.
echo "handover bench: writing $copies copies onto the stick"
status=0
mkdir -p "$mnt/школа-01"
"$program" --export "$report" "$mnt/школа-01" >"$work/export.out" 2>&1 || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 4 ]; then
    echo "handover bench: --export failed with status $status" >&2
    cat "$work/export.out" >&2
    exit 1
fi
for n in $(seq -w 2 "$copies"); do
    cp -r "$mnt/школа-01" "$mnt/школа-$n"
done
sync
payload=$(find "$mnt" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
mb=$(awk -v b="$payload" 'BEGIN { printf "%.1f", b / 1e6 }')
mount -t tmpfs -o size=2G tmpfs "$fast"
mkdir -p "$fast/all" "$fast/half"
cp -r "$mnt"/. "$fast/all/"
for n in $(seq -w 1 $((copies / 2))); do
    cp -r "$fast/all/школа-$n" "$fast/half/"
done

sectors() { awk '{ print $3 }' "/sys/block/$(basename "$loop")/stat"; }
per_byte() { awk -v s="$1" -v b="$payload" 'BEGIN { printf "%.2f", s * 512 / b }'; }
# --verify FOLDER, timed into the array named $1, its peak memory into the
# array named $2 (if any); the run must have found $3 copies, all whole
# and read from the medium (exit status 0).
verify_folder() {
    local -n took=$1
    local hwm=$2 count=$3 t status=0
    shift 3
    t=$(now)
    /usr/bin/time -f %M -o "$work/hwm" "$@" >"$work/verify.out" 2>&1 || status=$?
    took+=("$(since "$t")")
    if [ "$status" -ne 0 ] || ! grep -q "^Копий: $count;" "$work/verify.out"; then
        echo "handover bench: $* gave status $status, not $count whole copies:" >&2
        cat "$work/verify.out" >&2
        exit 1
    fi
    if [ -n "$hwm" ]; then
        local -n peak=$hwm
        peak+=("$(tail -n 1 "$work/hwm")")
    fi
}

stick_s=() stick_read=() sum_s=() sum_read=() two_s=() one_s=() half_s=() hwm_all=() hwm_half=()
run_stick() {
    local r
    r=$(sectors)
    # --verify drops the buffers itself, and reads past the files' pages.
    verify_folder stick_s "" "$copies" "$program" --verify "$mnt"
    stick_read+=("$(per_byte $(($(sectors) - r)))")
}
run_sum() {
    local r t
    r=$(sectors)
    t=$(now)
    drop_pages "$mnt" "$loop"
    find "$mnt" -type f -exec sha256sum {} + >/dev/null
    sum_s+=("$(since "$t")")
    sum_read+=("$(per_byte $(($(sectors) - r)))")
}
run_fast() {
    verify_folder two_s hwm_all "$copies" taskset -c 0,1 "$program" --verify "$fast/all"
    verify_folder one_s "" "$copies" taskset -c 0 "$program" --verify "$fast/all"
    verify_folder half_s hwm_half $((copies / 2)) taskset -c 0,1 "$program" --verify "$fast/half"
}
for r in $(seq 1 "$runs"); do
    if [ $((r % 2)) -eq 1 ]; then run_stick; run_sum; else run_sum; run_stick; fi
    run_fast
    echo "handover bench: stick run $r: --verify ${stick_s[-1]} s, sha256sum ${sum_s[-1]} s;" \
         "from memory: two cores ${two_s[-1]} s, one core ${one_s[-1]} s, half the copies ${half_s[-1]} s;" \
         "peak memory ${hwm_all[-1]} KiB for $copies copies, ${hwm_half[-1]} KiB for $((copies / 2))"
done

sv=$(median "${stick_s[@]}"); ss=$(median "${sum_s[@]}")
two=$(median "${two_s[@]}"); one=$(median "${one_s[@]}")
rate() { awk -v m="$mb" -v t="$1" 'BEGIN { printf "%.1f", m / t }'; }
ratio_sum=$(awk -v a="$sv" -v b="$ss" 'BEGIN { printf "%.2f", a / b }')
ratio_cores=$(awk -v a="$one" -v b="$two" 'BEGIN { printf "%.2f", a / b }')
met_sum=$(awk -v r="$ratio_sum" 'BEGIN { print (r <= 1.1) ? "yes" : "**no**" }')
met_cores=$(awk -v r="$ratio_cores" 'BEGIN { print (r >= 1.6) ? "yes" : "**no**" }')
vr=$(median "${stick_read[@]}"); sr=$(median "${sum_read[@]}")
m_all=$(median "${hwm_all[@]}"); m_half=$(median "${hwm_half[@]}")

section=$(cat <<END
<!-- stick:begin (written by bench/handover-stick.sh) -->
## A stick of twenty copies

Generated by \`bench/handover.sh\` on $(date -u) (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)).
One shift of $answers answers of $seconds s (128 kbit/s MP3s from lame) exported once onto an
exFAT image of 1.5 GiB (written out in full; loop device, exfat-fuse) and copied into $copies school
folders: $copies whole copies, $mb MB in all. Median of $runs runs each (spread min–max); the stick's
two take turns to go first.

| figure | seconds | MB/s | device sectors read × 512 / payload bytes | ratio | goal | met? |
|---|---|---|---|---|---|---|
| \`--verify STICK\`: every copy found and read once from the device (buffers dropped), its sheet checked | $sv ($(spread "${stick_s[@]}")) | $(rate "$sv") | $vr | — | | |
| the copies' pages and the device's buffers dropped, then \`sha256sum\` of every file on the stick | $ss ($(spread "${sum_s[@]}")) | $(rate "$ss") | $sr | check at $ratio_sum × its time | ≤ 1.1 × | $met_sum |
| \`--verify\` of the same $copies copies from memory (tmpfs), as it runs on this machine's 2 cores (2 readers) | $two ($(spread "${two_s[@]}")) | $(rate "$two") | — | — | | |
| the same pinned to one core (\`taskset -c 0\`: its 2 readers share it) | $one ($(spread "${one_s[@]}")) | $(rate "$one") | — | two cores $ratio_cores × faster | ≥ 1.6 × | $met_cores |
| peak memory (VmHWM, GNU time) of \`--verify\` from memory, two cores: $copies copies against $((copies / 2)) | $m_all KiB against $m_half KiB | | | | flat in the number of copies | |

- samples, s: stick --verify ${stick_s[*]}; sha256sum ${sum_s[*]}; from memory, two cores ${two_s[*]}; one core ${one_s[*]}; $((copies / 2)) copies (two cores) ${half_s[*]}
- sectors read × 512 per payload byte: --verify ${stick_read[*]}; sha256sum ${sum_read[*]}
- peak memory, KiB: $copies copies ${hwm_all[*]}; $((copies / 2)) copies ${hwm_half[*]}
- How many copies are read at once is the program's own choice (\`readersFor\`): one on a FUSE file
  system or a removable device, where a second reader only makes the stick seek; as many as the
  processor's cores elsewhere (\`QThread::idealThreadCount\`; Qt 5 counts the machine's cores,
  not those the process may run on, so under \`taskset -c 0\` the two readers share one core:
  the same work on half the processor). Each reader reads a copy's files one after the
  other and hashes each chunk as it comes (nettle, with the processor's SHA instructions;
  coreutils' \`sha256sum\` has none). The walk hands the readers the copies through a queue of
  twice their number and keeps no list of them. The image file lies in the host's memory, so
  this "stick" reads as fast as the loop device and exfat-fuse allow. The machine is shared:
  the load average above is that of other work, and the figures from memory need both cores
  free.
<!-- stick:end -->
END
)
write_results_section "$bench_dir/RESULTS.md" stick "$section"
echo "$section"
