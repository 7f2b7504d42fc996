#pragma once

#include "handover/shift_check.h"
#include "listening/loudness_envelope.h"

namespace recording {

// The shift's recording as each answer's second witness: the answer's
// loudness over its time, against the shift's over the same time. The same
// room heard by two captures rises and falls alike; an answer that holds
// other minutes, or misses some of its own, shows.

// How far the answer's start is looked for before and after its place.
constexpr double witnessSearchSeconds = 5.0;
// An answer that starts later or ends earlier than this inside its time
// misses sound the shift's recording has.
constexpr double witnessMissingFromSeconds = 2.0;

// The shift's recording as the check heard it.
struct ShiftWitness {
    bool heard = false;      // its envelope is known
    QString why;             // when not: why, as a row's note
    // Its loudness, from `startsAt` seconds of the recording on.
    LoudnessEnvelope envelope;
    double startsAt = 0;
    // Seconds the recording is shorter than the clock says the shift ran
    // (negative: longer). Beyond 2 s, an answer is looked for that much
    // further on the side it points to, and what it misses is not judged:
    // where the recording lost its time is unknown.
    double lostSeconds = 0;
};

// The witness a check's shift row gives, with the envelope its survey heard
// and the seconds the shift ran by the clock (-1 when unknown).
ShiftWitness witnessOf(const CheckRow &shiftRow, LoudnessEnvelope heard, double clockSeconds);

// Compares the answer's envelope with the shift's over the answer's time
// (its row's span) and says what it found on the row: a note with the
// offset found, "совпадает с записью смены, сдвиг +0,4 с", or the
// problems "не совпадает с записью смены" (which puts the row's sound in
// doubt), "в записи нет первых N с ответа…", "…последних N с…" (these mark
// the row as having lost sound). An answer under 10 s, one whose level
// hardly changes, or one found equally well in more than one place is noted
// as not compared. Where the journal's time and the report's disagree, both
// are tried and the note says which one the sound matches. Says nothing on
// a row whose file has no sound to compare.
void compareWithShift(CheckRow &row, const LoudnessEnvelope &answer, const ShiftWitness &shift,
                      const ShiftCheck &check);

} // namespace recording
