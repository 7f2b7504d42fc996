#pragma once

#include "listening/loudness_envelope.h"

namespace recording {

// Where an answer's recording lies in the shift's recording, found by its
// loudness: the offset at which the two envelopes correlate best, claimed
// only when that correlation could not have come from chance among all the
// offsets tried, and stands clearly above every other place.
struct EnvelopeMatch {
    // False when nothing could be compared: the answer is too short or its
    // level hardly changes, or the shift's recording does not cover enough
    // of the answer's time.
    bool compared = false;
    bool flat = false;       // not compared because the answer's level is steady
    bool tooShort = false;   // not compared because the answer is under 10 s
    // Compared, and the best offset correlates well enough, but another
    // place (a second or more away) nearly as well: where the answer lies
    // cannot be told, so no offset is claimed.
    bool ambiguous = false;
    bool matches = false;    // the best offset correlates well and stands out
    double offsetSeconds = 0; // the answer's start after its expected place
    double correlation = 0;
    double nextBest = 0;      // the best correlation a second or more away
    double needed = 0;        // the correlation this comparison asked for
};

// An answer shorter than this is not compared: a few seconds of level
// changes are found somewhere in any long enough stretch of sound.
constexpr double envelopeShortestSeconds = 10.0;
// The least correlation ever taken for the same sound. The same room heard
// by two captures correlates at 0.9 and more; two unrelated stretches of
// speech or of a tone pattern, over a long answer, stay far below. Short
// answers and wide searches ask for more (matchThreshold).
constexpr double envelopesMatchFrom = 0.6;
// How far the best place must stand above the next best.
constexpr double envelopeMarginOverNext = 0.15;

// The correlation asked of `steps` compared steps when `offsets` offsets
// were tried: by Fisher's z, three standard errors above what the best of
// that many unrelated tries reaches, taking one independent value per half
// second of envelope and per half second of offsets; never below
// envelopesMatchFrom.
double matchThreshold(long steps, long offsets);

// Looks for `answer` in `shift` around `expectedAt` (seconds of the shift's
// envelope), from `searchBefore` seconds earlier to `searchAfter` seconds
// later, and keeps the offset that correlates best (Pearson's r over the
// steps both cover, at least three quarters of the answer's). About 1 µs per
// step of the answer and offset tried: a 15-minute answer searched over
// ±5 s takes a few milliseconds.
EnvelopeMatch matchEnvelope(const LoudnessEnvelope &answer, const LoudnessEnvelope &shift,
                            double expectedAt, double searchBefore, double searchAfter);

} // namespace recording
