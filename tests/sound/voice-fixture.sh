#!/bin/bash
# Sound for the voice tests and the bench, without a microphone: Russian
# speech from espeak-ng, mixed by sox with the noises a classroom's input
# can hear, at chosen levels.
#
#   voice-fixture.sh KIND SECONDS OUT.wav
#
# KIND is one of
#   speech           sentences with pauses of 1-3 s, over a quiet room
#   speech-pauses    about 12 s of sentences, then 20 s without a word, again
#                    and again, over a quiet room
#   speech-noise     the sentences under pink noise 10 dB below the speech
#   speech-drowned   the sentences under pink noise 2 dB louder than the speech
#   hum              a 50 Hz mains hum with its harmonics and a hiss, -37 dBFS
#   pink             pink noise alone, -40 dBFS
#   room             a quiet room: pink noise at -60 dBFS
#   speech-then-hum  the sentences for the first 20 s, over the hum, which
#                    goes on alone to the end
#
# OUT.wav is 16-bit stereo at 44.1 kHz, SECONDS long. Prints the seconds of
# speech in it: the sentences' own length, from their first sound to their
# last (espeak-ng's pauses inside a sentence, between words, count as speech).

set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 KIND SECONDS OUT.wav" >&2; exit 2; }
kind=$1
seconds=$2
out=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

readonly rate=44100
# The speech's level while it speaks (RMS over the sentences alone).
readonly speech_db=-22
readonly room_db=-60

sentences=(
    "Добрый день. Меня зовут Пётр, я учусь в девятом классе."
    "Сегодня я расскажу о своём родном городе и о его истории."
    "Город был основан много веков назад на берегу широкой реки."
    "Летом мы с друзьями ходим в парк, играем в футбол и катаемся на велосипедах."
    "Я думаю, что чтение книг помогает лучше понимать людей."
    "Моя любимая книга рассказывает о путешествии через океан."
    "В будущем я хочу стать инженером и строить мосты."
    "Спасибо за внимание, я готов ответить на ваши вопросы."
)

rms_db() { # the RMS level of a file, in dBFS
    sox "$1" -n stats 2>&1 | awk '/^RMS lev dB/ {print $4}'
}

at_rms() { # IN OUT DB: IN scaled to an RMS of DB dBFS
    local now
    now=$(rms_db "$1")
    sox "$1" "$2" gain "$(awk -v t="$3" -v n="$now" 'BEGIN {printf "%.2f", t - n}')"
}

silence() { # OUT SECONDS
    sox -n -r $rate -c 1 -b 16 "$1" trim 0 "$2"
}

# One sentence, trimmed of espeak-ng's own silence before and after it.
sentence() { # INDEX OUT
    espeak-ng -v ru -s 150 -w "$work/raw.wav" "${sentences[$(($1 % ${#sentences[@]}))]}"
    sox "$work/raw.wav" -r $rate -c 1 -b 16 "$2" \
        silence 1 0.01 0.3% reverse silence 1 0.01 0.3% reverse
}

# Sentences for SECONDS, with the pauses that PAUSE (a command printing a
# pause's length for the sentence index given) chooses; SPEECH_UNTIL ends the
# speaking early. Writes $work/speech.wav and the speaking time to
# $work/spoken.
speech_track() { # SECONDS SPEECH_UNTIL PAUSE
    local total=$1 until=$2 pause_of=$3 at=0 i=0 parts=() said=() spoken=0 length pause
    while :; do
        sentence "$i" "$work/s$i.wav"
        length=$(soxi -D "$work/s$i.wav")
        if awk -v a="$at" -v l="$length" -v u="$until" 'BEGIN {exit !(a + l > u)}'; then
            break
        fi
        parts+=("$work/s$i.wav")
        said+=("$work/s$i.wav")
        spoken=$(awk -v s="$spoken" -v l="$length" 'BEGIN {print s + l}')
        pause=$($pause_of "$i")
        silence "$work/p$i.wav" "$pause"
        parts+=("$work/p$i.wav")
        at=$(awk -v a="$at" -v l="$length" -v p="$pause" 'BEGIN {print a + l + p}')
        i=$((i + 1))
    done
    # The level is set on the sentences alone, then the pauses go in.
    sox "${said[@]}" "$work/voiced.wav"
    local gain
    gain=$(awk -v t=$speech_db -v n="$(rms_db "$work/voiced.wav")" 'BEGIN {printf "%.2f", t - n}')
    sox "${parts[@]}" "$work/joined.wav" gain "$gain"
    silence "$work/tail.wav" "$total"
    sox "$work/joined.wav" "$work/tail.wav" "$work/speech.wav" trim 0 "$total"
    echo "$spoken" >"$work/spoken"
}

short_pause() { echo "$((1 + $1 % 3))"; }
long_pause() { if [ $(($1 % 3)) -eq 2 ]; then echo 20; else echo 1; fi; }

noise() { # OUT COLOUR DB
    sox -n -r $rate -c 1 -b 16 "$work/n.wav" synth "$seconds" "$2" vol 0.5
    at_rms "$work/n.wav" "$1" "$3"
}

hum() { # OUT DB
    sox -n -r $rate -c 1 -b 16 "$work/h1.wav" synth "$seconds" sine 50 vol 0.6
    sox -n -r $rate -c 1 -b 16 "$work/h3.wav" synth "$seconds" sine 150 vol 0.25
    sox -n -r $rate -c 1 -b 16 "$work/h5.wav" synth "$seconds" sine 250 vol 0.1
    sox -n -r $rate -c 1 -b 16 "$work/hiss.wav" synth "$seconds" whitenoise vol 0.05
    sox -m -v 1 "$work/h1.wav" -v 1 "$work/h3.wav" -v 1 "$work/h5.wav" -v 1 "$work/hiss.wav" \
        "$work/hmix.wav"
    at_rms "$work/hmix.wav" "$1" "$2"
}

finish() { # MONO.wav: to the output's format, SECONDS long
    sox "$1" -r $rate -c 2 -b 16 "$out" trim 0 "$seconds"
}

spoken=0
case "$kind" in
    speech | speech-pauses | speech-noise | speech-drowned)
        pauses=short_pause
        [ "$kind" = speech-pauses ] && pauses=long_pause
        speech_track "$seconds" "$seconds" $pauses
        spoken=$(cat "$work/spoken")
        if [ "$kind" = speech-noise ]; then
            noise "$work/bed.wav" pinknoise $((speech_db - 10))
        elif [ "$kind" = speech-drowned ]; then
            noise "$work/bed.wav" pinknoise $((speech_db + 2))
        else
            noise "$work/bed.wav" pinknoise $room_db
        fi
        sox -m -v 1 "$work/speech.wav" -v 1 "$work/bed.wav" "$work/mix.wav"
        finish "$work/mix.wav"
        ;;
    hum)
        hum "$work/hum.wav" -37
        finish "$work/hum.wav"
        ;;
    pink)
        noise "$work/pink.wav" pinknoise -40
        finish "$work/pink.wav"
        ;;
    room)
        noise "$work/room.wav" pinknoise $room_db
        finish "$work/room.wav"
        ;;
    speech-then-hum)
        speech_track "$seconds" 20 short_pause
        spoken=$(cat "$work/spoken")
        hum "$work/hum.wav" -37
        sox -m -v 1 "$work/speech.wav" -v 1 "$work/hum.wav" "$work/mix.wav"
        finish "$work/mix.wav"
        ;;
    *)
        echo "voice-fixture: unknown kind $kind" >&2
        exit 2
        ;;
esac
echo "$spoken"
