#!/bin/bash
# Timing, results and a made-up shift for the hand-over's bench scripts,
# sourced by bench/handover.sh, bench/handover-witness.sh and
# bench/handover-stick.sh: one copy of the clock, the median, the writing of
# a section of bench/RESULTS.md, and the shift they export and check.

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

# The least and the greatest of the numbers given, as "min–max".
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { a = $1 } { b = $1 } END { print a "–" b }'; }

# An answer of $2 seconds, a tone encoded by lame into $1.
make_answer() {
    sox -n -r 44100 -c 1 -b 16 -t wav - synth "$2" sine 440 vol 0.3 |
        lame --quiet -b 128 - "$1"
}

# A shift under the home folder $1, named $2: $3 answers of $4 s, each a
# copy of the MP3 $5 with the station's file names, a report line each and
# the journal's record with its hash, as the station writes them.
make_shift() {
    local home=$1 stem=$2 answers=$3 seconds=$4 answer=$5
    local talvo=$home/Музыка/ТАЛВО
    local report=$talvo/ОТЧЕТ-$stem.txt journal=$talvo/ЖУРНАЛ-$stem.jsonl
    local sha size n class folder start stop file line
    rm -rf "$home"
    mkdir -p "$talvo"
    sha=$(sha256sum "$answer" | cut -d' ' -f1)
    size=$(stat -c %s "$answer")
    : >"$report"
    : >"$journal.tmp"
    for n in $(seq 1 "$answers"); do
        class="9 А"; folder=9_А
        [ $((n % 3)) -eq 1 ] && { class="10 Б"; folder=10_Б; }
        start=$(date -u -d "@$((9 * 3600 + n * 960))" +%H:%M:%S)
        stop=$(date -u -d "@$((9 * 3600 + n * 960 + seconds))" +%H:%M:%S)
        file="$folder/Ученик_$n-${start//:/-}.mp3"
        mkdir -p "$talvo/$folder"
        cp "$answer" "$talvo/$file"
        line="$n) Ученик $n - $class класс - Начало: $start - Окончание: $stop - Длительность: $(date -u -d "@$seconds" +%M:%S) - Обучающийся без ОВЗ"
        printf '%s\n' "$line" >>"$report"
        printf '{"event":"end","kind":"answer","number":%d,"class":"%s","name":"Ученик %d","extended":false,"date":"2026-12-15","start":"%s","stop":"%s","file":"%s","duration_s":%d,"timed_out":false,"recovered":false,"length_ms":%d,"silences":[],"sha256":"%s","size":%d,"report_line":"%s"}\n' \
            "$n" "$class" "$n" "$start" "$stop" "$file" "$seconds" "$((seconds * 1000))" "$sha" "$size" "$line" \
            >>"$journal.tmp"
    done
    mv "$journal.tmp" "$journal"
}

# The pages of every file below $1 dropped from memory (a FUSE file
# system keeps them whatever the block device's buffers say), and the
# device $2's buffers: what is read next comes from the device.
drop_pages() {
    find "$1" -type f -exec dd if={} iflag=nocache count=0 status=none \;
    [ -z "${2:-}" ] || blockdev --flushbufs "$2"
}

# An exFAT image $1 of size $2 (as head -c takes it) on a loop device,
# mounted with exfat-fuse at $3; sets `loop` to the device, and
# `end_stick` undoes it all. Written out in full, not sparse: the host's
# file system would otherwise allocate the image's blocks during whichever
# copy comes first.
make_stick() {
    stick_image=$1 stick_mount=$3
    rm -f "$stick_image"
    head -c "$2" /dev/zero >"$stick_image"
    mkfs.exfat "$stick_image" >/dev/null
    loop=$(losetup -f --show "$stick_image")
    mkdir -p "$stick_mount"
    mount.exfat-fuse "$loop" "$stick_mount"
}
end_stick() {
    umount "$stick_mount" 2>/dev/null || true
    if [ -n "${loop:-}" ]; then losetup -d "$loop" 2>/dev/null || true; fi
    rm -f "$stick_image"
}
