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
#   hum-quiet        the hum at -50 dBFS
#   hum-loud         the hum at -10 dBFS, as a ground loop on a cheap cable gives
#   hum-beats        two hums 0.8 Hz apart (50 Hz and its harmonics from two
#                    sources), beating, -20 dBFS
#   music            instrumental music: a melody of notes over held chords,
#                    -30 dBFS
#   pluck            a plucked melody, four notes a second, -30 dBFS
#   fan              a fan: rumbling broadband noise with its blades' tone,
#                    -35 dBFS
#   radio            a radio in the corridor: speech at -46 dBFS through a
#                    small loudspeaker's band, in noise at -54 dBFS
#   two-voices       two speakers at once, a man and a woman, -22 dBFS each
#   whisper          whispered sentences at -32 dBFS over a quiet room
#   far              a speaker far from the microphone: the sentences at
#                    -40 dBFS with the room's echo, over a quiet room
#   speech-fan       the sentences over a loud fan 6 dB below them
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
# The speech's level while it speaks (RMS over the sentences alone), and
# the voice that speaks; some kinds change them.
speech_db=-22
voice=ru
first_sentence=0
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

# One sentence, trimmed of espeak-ng's own silence before and after it;
# each sentence of each voice is spoken once and kept, the pauses too: a
# long fixture repeats them, and a loaded machine makes every program
# started cost.
# Sets $said_wav and $said_length.
sentence() { # INDEX
    local which=$((($1 + first_sentence) % ${#sentences[@]}))
    said_wav="$work/said-$voice-$which.wav"
    if [ ! -e "$said_wav" ]; then
        espeak-ng -v "$voice" -s 150 -w "$work/raw.wav" "${sentences[$which]}"
        sox "$work/raw.wav" -r $rate -c 1 -b 16 "$said_wav" \
            silence 1 0.01 0.3% reverse silence 1 0.01 0.3% reverse
        soxi -D "$said_wav" >"$said_wav.length"
    fi
    said_length=$(<"$said_wav.length")
}

pause() { # SECONDS: sets $pause_wav, a silence that long
    pause_wav="$work/pause-$1.wav"
    [ -e "$pause_wav" ] || silence "$pause_wav" "$1"
}

# Sentences for SECONDS, with the pauses that PAUSE (a command printing a
# pause's length for the sentence index given) chooses; SPEECH_UNTIL ends the
# speaking early. Writes $work/speech.wav and the speaking time to
# $work/spoken.
speech_track() { # SECONDS SPEECH_UNTIL PAUSE
    local total=$1 until=$2 pause_of=$3 at=0 i=0 parts=() said=() spoken=0 pause fits
    while :; do
        sentence "$i"
        pause=$($pause_of "$i")
        # Whether it still fits, the speaking time and where the next one
        # starts, in one go.
        read -r fits spoken at < <(awk -v a="$at" -v l="$said_length" -v u="$until" -v s="$spoken" \
            -v p="$pause" 'BEGIN {f = a + l <= u; print f, s + f * l, a + l + p}')
        [ "$fits" = 1 ] || break
        pause "$pause"
        parts+=("$said_wav" "$pause_wav")
        said+=("$said_wav")
        i=$((i + 1))
    done
    # The level is set on the sentences alone, then the pauses go in.
    sox "${said[@]}" "$work/voiced.wav"
    local gain
    gain=$(awk -v t="$speech_db" -v n="$(rms_db "$work/voiced.wav")" 'BEGIN {printf "%.2f", t - n}')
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

# A second hum, 0.8 Hz off the first: the two beat, at 0.8 Hz in the
# fundamental and faster in each harmonic (4 Hz in the fifth).
hum_beats() { # OUT DB
    local parts=() f
    for f in 50 100 150 250 350; do
        sox -n -r $rate -c 1 -b 16 "$work/b$f.wav" synth "$seconds" sine "$f" \
            sine "$(awk -v f="$f" 'BEGIN {print f * 1.016}')" vol "$(awk -v f="$f" 'BEGIN {print 15 / f}')"
        parts+=(-v 1 "$work/b$f.wav")
    done
    sox -m "${parts[@]}" "$work/bmix.wav"
    at_rms "$work/bmix.wav" "$1" "$2"
}

# Notes as semitones from A 440 Hz, played one after another.
melody=(3 7 10 15 12 10 7 5 3 5 7 8 10 8 7 5)

# The melody's sixteen notes, then the chords under them, are made once
# and repeated for the whole length.
music() { # OUT DB: a melody of 0.4 s notes over chords held for 1.6 s each
    local parts=() chords=() i n
    for ((i = 0; i < ${#melody[@]}; i++)); do
        n=${melody[$i]}
        sox -n -r $rate -c 1 -b 16 "$work/m$i.wav" synth 0.4 sawtooth "%$n" sawtooth "%$((n + 12))" \
            fade t 0.03 0.4 0.05 vol 0.4
        parts+=("$work/m$i.wav")
    done
    for ((i = 0; i < 4; i++)); do
        n=$((i * 5 - 21))
        sox -n -r $rate -c 1 -b 16 "$work/c$i.wav" synth 1.6 triangle "%$n" triangle "%$((n + 4))" \
            triangle "%$((n + 7))" tremolo 5 20 fade t 0.1 1.6 0.1 vol 0.3
        chords+=("$work/c$i.wav")
    done
    local times=$((seconds * 10 / 64 + 1))
    sox "${parts[@]}" "$work/melody.wav" repeat "$times"
    sox "${chords[@]}" "$work/chords.wav" repeat "$times"
    sox -m "$work/melody.wav" "$work/chords.wav" "$work/musicmix.wav" trim 0 "$seconds"
    at_rms "$work/musicmix.wav" "$1" "$2"
}

pluck() { # OUT DB: a plucked string, four notes a second
    local parts=() i n
    for ((i = 0; i < ${#melody[@]}; i++)); do
        n=${melody[$i]}
        sox -n -r $rate -c 1 -b 16 "$work/p$i.wav" synth 0.25 pluck "%$((n - 12))"
        parts+=("$work/p$i.wav")
    done
    sox "${parts[@]}" "$work/pluckmix.wav" repeat "$((seconds / 4 + 1))" trim 0 "$seconds"
    at_rms "$work/pluckmix.wav" "$1" "$2"
}

fan() { # OUT DB: noise with the weight low, swaying a little, and the blades' tone
    sox -n -r $rate -c 1 -b 16 "$work/air.wav" synth "$seconds" brownnoise vol 0.5
    sox -n -r $rate -c 1 -b 16 "$work/hiss2.wav" synth "$seconds" pinknoise vol 0.2
    sox -n -r $rate -c 1 -b 16 "$work/blade.wav" synth "$seconds" sine 120 vol 0.05
    sox -m "$work/air.wav" "$work/hiss2.wav" "$work/blade.wav" "$work/fanmix.wav" tremolo 0.7 10
    at_rms "$work/fanmix.wav" "$1" "$2"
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
    hum-quiet | hum-loud)
        level=-50
        [ "$kind" = hum-loud ] && level=-10
        hum "$work/hum.wav" $level
        finish "$work/hum.wav"
        ;;
    hum-beats)
        hum_beats "$work/hum.wav" -20
        finish "$work/hum.wav"
        ;;
    music | pluck | fan)
        level=-30
        [ "$kind" = fan ] && level=-35
        $kind "$work/sound.wav" $level
        finish "$work/sound.wav"
        ;;
    radio)
        # What a radio through a wall and a door gives: the band of a small
        # loudspeaker, quiet, in the corridor's noise. Not a student.
        speech_db=-46
        speech_track "$seconds" "$seconds" short_pause
        sox "$work/speech.wav" "$work/band.wav" sinc 300-3400
        noise "$work/bed.wav" pinknoise -54
        sox -m -v 1 "$work/band.wav" -v 1 "$work/bed.wav" "$work/mix.wav"
        finish "$work/mix.wav"
        ;;
    two-voices | whisper | far | speech-fan)
        case "$kind" in
            whisper) voice=ru+whisper speech_db=-32 ;;
            far) speech_db=-40 ;;
        esac
        speech_track "$seconds" "$seconds" short_pause
        spoken=$(cat "$work/spoken")
        if [ "$kind" = far ]; then
            sox "$work/speech.wav" "$work/echo.wav" reverb 60 50 100
            mv "$work/echo.wav" "$work/speech.wav"
        fi
        if [ "$kind" = two-voices ]; then
            # The second speaker starts a sentence later, with pauses of her
            # own: the two overlap and take turns.
            mv "$work/speech.wav" "$work/first.wav"
            voice=ru+f3 first_sentence=3
            speech_track "$seconds" "$seconds" long_pause
            sox -m -v 1 "$work/first.wav" -v 1 "$work/speech.wav" "$work/both.wav"
            mv "$work/both.wav" "$work/speech.wav"
        fi
        if [ "$kind" = speech-fan ]; then
            fan "$work/bed.wav" $((speech_db - 6))
        else
            noise "$work/bed.wav" pinknoise $room_db
        fi
        sox -m -v 1 "$work/speech.wav" -v 1 "$work/bed.wav" "$work/mix.wav"
        finish "$work/mix.wav"
        ;;
    *)
        echo "voice-fixture: unknown kind $kind" >&2
        exit 2
        ;;
esac
echo "$spoken"
