#!/bin/bash
# The shift's recording as the answers' witness, benched by bench/handover.sh
# (which builds the programs and gets root): what comparing 30 answers of
# 15 minutes with a 7.5-hour shift costs, and how long restoring a 15-minute
# answer from a 3-hour shift takes. The recordings are made offline: a
# 15-minute tone pattern (pitch and loudness changing every second or so,
# from sox) encoded once by lame without a summary frame, whose frames are
# then laid end to end into the shifts. Each of the 30 answers compared is
# a recording of its own: the shift's sound from a place 0.5-4.5 s before
# or after where its journal puts it (a random count of samples, so never
# on a frame's edge), encoded by lame on its own. Writes its own section of
# bench/RESULTS.md.
#
#   bench/handover-witness.sh WORK PROGRAM WITNESS_COST RUNS

set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=timing.sh
. "$bench_dir/timing.sh"
work=$1/witness program=$2 witness_cost=$3 runs=$4
seconds=900
mkdir -p "$work"
chunk=$work/chunk.mp3

# The pattern: 16 tones of their own pitch, loudness and length, in an order
# that repeats nowhere within the 15 minutes.
if [ ! -s "$chunk" ]; then
    echo "handover bench: making the 15-minute tone pattern (sox, one lame encode)"
    RANDOM=28
    parts=()
    for i in $(seq 0 15); do
        len=$(awk -v r=$RANDOM 'BEGIN { printf "%.2f", 0.4 + 1.6 * r / 32767 }')
        hz=$((200 + RANDOM % 1300))
        vol=$(awk -v r=$RANDOM 'BEGIN { printf "%.3f", 0.02 + 0.5 * r / 32767 }')
        sox -n -r 44100 -c 2 -b 16 "$work/part$i.wav" synth "$len" sine "$hz" vol "$vol"
    done
    total=0
    while [ "$total" -lt $((seconds + 5)) ]; do
        parts+=("$work/part$((RANDOM % 16)).wav")
        total=$((total + 1))
    done
    sox "${parts[@]}" "$work/chunk.wav" trim 0 "$seconds"
    lame --quiet -t -b 128 "$work/chunk.wav" "$chunk"
    rm -f "$work"/part*.wav "$work/chunk.wav"
fi
sha_of() { sha256sum "$1" | cut -d' ' -f1; }
chunk_sha=$(sha_of "$chunk")
chunk_size=$(stat -c %s "$chunk")

# Comparison: the 7.5-hour shift, thread CPU of each part.
shift75=$work/shift-7.5h.mp3
[ -s "$shift75" ] || for _ in $(seq 1 30); do cat "$chunk"; done >"$shift75"
# The answers, made once: the pattern as a decoder hears it in the shift,
# played from the answer's true place for 15 minutes (going round), and
# encoded anew, so that neither content nor frames repeat those of the
# shift or of another answer.
answers=$work/answers
if [ ! -s "$answers/list" ]; then
    echo "handover bench: making 30 answers at their own places (30 lame encodes of $seconds s)"
    rm -rf "$answers"
    mkdir -p "$answers"
    ffmpeg -v error -i "$chunk" -f wav "$answers/pattern.wav"
    pattern=$(soxi -s "$answers/pattern.wav")
    RANDOM=38
    : >"$answers/jobs"
    for i in $(seq 0 29); do
        # 0.5-4.5 s either way (the first answer only later: the shift
        # starts at its place), an odd number of samples: never a whole
        # number of frames (1152 samples).
        off=$(( (22050 + (RANDOM * 32768 + RANDOM) % 176400) | 1 ))
        [ "$i" -gt 0 ] && [ $((RANDOM % 2)) -eq 1 ] && off=$((-off))
        start=$(( (off + pattern) % pattern ))
        file=$answers/answer-$i.mp3
        printf '%s %s\n' "$file" "$(awk -v o="$off" 'BEGIN { printf "%.6f", o / 44100 }')" \
            >>"$answers/list.tmp"
        printf '%s %s\n' "$start" "$file" >>"$answers/jobs"
    done
    # Two encodes at a time, as the machine has two cores.
    # shellcheck disable=SC2016 # the job's own arguments, expanded by its sh
    xargs -P 2 -L 1 sh -c 'sox -V1 "$0" "$0" -t wav - trim "$1s" "$3s" | lame --quiet -b 128 - "$2"' \
        "$answers/pattern.wav" <<<"$(awk -v n=$((seconds * 44100)) '{ print $1, $2, n }' "$answers/jobs")"
    rm -f "$answers/pattern.wav"
    mv "$answers/list.tmp" "$answers/list"
fi
# Its status says whether all were found; the table says it too.
cost=$("$witness_cost" "$shift75" "$answers/list") || true
val() { awk -v k="$1" '$1 == k { print $2 }' <<<"$cost"; }

# Restore: a 3-hour shift of 12 answers, the 6th deleted, with its report
# and journal as the station writes them.
home=$work/home
talvo=$home/Музыка/ТАЛВО
stem="2смена-1поток-14кабинет-15.12.2026-09-00-00"
report=$talvo/ОТЧЕТ-$stem.txt
journal=$talvo/ЖУРНАЛ-$stem.jsonl
lost=6
if [ ! -s "$journal.pristine" ]; then
    rm -rf "$home"
    mkdir -p "$talvo/9_А"
    for _ in $(seq 1 12); do cat "$chunk"; done >"$talvo/$stem.mp3"
    : >"$report"
    printf '{"format":1,"event":"begin","kind":"shift","date":"2026-12-15","start":"09:00:00","file":"%s.mp3","shift":"2","stream":"1","room":"14"}\n' \
        "$stem" >"$journal.pristine"
    for n in $(seq 1 12); do
        start=$(date -u -d "@$((9 * 3600 + (n - 1) * seconds))" +%H:%M:%S)
        stop=$(date -u -d "@$((9 * 3600 + n * seconds))" +%H:%M:%S)
        file="9_А/Ученик_$n-${start//:/-}.mp3"
        [ "$n" -eq "$lost" ] || cp "$chunk" "$talvo/$file"
        line="$n) Ученик $n - 9 А класс - Начало: $start - Окончание: $stop - Длительность: 15:00 - Обучающийся без ОВЗ"
        printf '%s\n' "$line" >>"$report"
        printf '{"format":1,"event":"end","kind":"answer","number":%d,"class":"9 А","name":"Ученик %d","extended":false,"date":"2026-12-15","start":"%s","stop":"%s","file":"%s","duration_s":%d,"timed_out":false,"recovered":false,"length_ms":%d,"silences":[],"sha256":"%s","size":%d,"report_line":"%s"}\n' \
            "$n" "$n" "$start" "$stop" "$file" "$seconds" "$((seconds * 1000))" "$chunk_sha" \
            "$chunk_size" "$line" >>"$journal.pristine"
    done
    printf '{"format":1,"event":"end","kind":"shift","date":"2026-12-15","start":"09:00:00","stop":"12:00:00","file":"%s.mp3","shift":"2","stream":"1","room":"14","duration_s":10800,"timed_out":false,"recovered":false,"length_ms":10800000,"silences":[],"sha256":"%s","size":%d}\n' \
        "$stem" "$(sha_of "$talvo/$stem.mp3")" "$(stat -c %s "$talvo/$stem.mp3")" >>"$journal.pristine"
fi
shift3=$talvo/$stem.mp3
restored=$talvo/9_А/Ученик_$lost-$(date -u -d "@$((9 * 3600 + (lost - 1) * seconds))" +%H-%M-%S)-ИЗ-ЗАПИСИ-СМЕНЫ.mp3

warm_s=() cold_s=()
restore_once() {
    rm -f "$restored"
    cp "$journal.pristine" "$journal"
    # Cold: the shift's pages dropped from memory first, as after a reboot.
    [ "$1" = cold ] && dd if="$shift3" iflag=nocache count=0 status=none
    local t
    t=$(now)
    HOME=$home "$program" --restore "$report" "$lost" >/dev/null
    local took
    took=$(since "$t")
    if [ "$1" = cold ]; then cold_s+=("$took"); else warm_s+=("$took"); fi
}
for r in $(seq 1 "$runs"); do
    restore_once cold
    restore_once warm
    echo "handover bench: restore run $r: cold ${cold_s[-1]} s, warm ${warm_s[-1]} s"
done
restored_bytes=$(stat -c %s "$restored")
probed=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$restored" 2>/dev/null || echo "?")
cold=$(median "${cold_s[@]}") warm=$(median "${warm_s[@]}")
met() { awk -v t="$1" 'BEGIN { print (t <= 2) ? "yes" : "**no**" }'; }
per_answer_ms=$(awk -v t="$(val match_cpu_total)" 'BEGIN { printf "%.2f", t * 1000 / 30 }')
share=$(awk -v e="$(val shift_envelope_cpu)" -v a="$(val answer_envelope_cpu)" \
            -v sd="$(val shift_decode_cpu)" -v ad="$(val answer_decode_cpu)" \
            'BEGIN { printf "%.1f", 100 * (e + 30 * a) / (sd + 30 * ad) }')

section=$(cat <<END
<!-- witness:begin (written by bench/handover-witness.sh) -->
## The shift's recording as the answers' witness

Generated by \`bench/handover.sh\` on $(date -u) (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)).
A 15-minute tone pattern (16 tones of their own pitch, loudness and length from sox, in an order
that does not repeat) encoded once by lame (128 kbit/s, stereo, no summary frame); the shifts are
its frames laid end to end. Each answer compared is a recording of its own: the shift's sound from
0.5-4.5 s before or after the place its journal gives (a random count of samples, never a frame's
edge), encoded on its own by lame, so that a comparison that always said "where the journal says"
would find $(val at_zero) of 30.

| figure | how | result | goal | met? |
|---|---|---|---|---|
| comparison of 30 answers of 15 min with a 7.5-hour shift | \`bench/witness_cost\`: thread CPU of the correlation (±5 s around each answer's place), all 30 | $(val match_cpu_total) s ($per_answer_ms ms an answer) | within the check's budget | |
| answers found at their true place | the offset found against the one each answer was made with | $(val matched) of 30 within 0.2 s (the farthest $(val worst_error) s off) | 30 of 30 | $( [ "$(val matched)" = 30 ] && echo yes || echo "**no**") |
| its envelopes | thread CPU of taking the level every 100 ms from the frames the check decodes anyway (timed a batch of frames at a time; the decoding's figure includes copying them into the batches): the shift's $(val shift_seconds) s, and 30 × an answer's (their mean) | $(val shift_envelope_cpu) s + 30 × $(val answer_envelope_cpu) s = $share % of that decoding ($(val shift_decode_cpu) s + 30 × $(val answer_decode_cpu) s) | | |
| restore of a 15-minute answer from a 3-hour shift, cold | \`--restore\` wall time, the shift's pages dropped first (\`dd iflag=nocache\`): its check (listing), one read of the shift (hash, frame index), the cut written and synced, the journal's record; median of $runs | $cold s | ≤ 2 s | $(met "$cold") |
| the same, warm | the shift's pages in memory | $warm s | ≤ 2 s | $(met "$warm") |

- restore samples, s: cold ${cold_s[*]}; warm ${warm_s[*]}
- the restored file: $restored_bytes bytes; ffprobe reads its length from its summary frame as $probed s (the answer's 900 s and 5 s on either side)
- The check compares only in its full form (\`--check\`, "Проверить смену"), which decodes every
  file anyway: the comparison adds the envelopes and the correlation, nothing is decoded twice.
  The machine is shared: the load average above is that of other work.
<!-- witness:end -->
END
)
write_results_section "$bench_dir/RESULTS.md" witness "$section"
echo "$section"
