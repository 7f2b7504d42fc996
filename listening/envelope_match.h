#pragma once

#include "listening/loudness_envelope.h"

namespace recording {

// Where an answer's recording lies in the shift's recording, found by its
// loudness: the offset at which the two envelopes correlate best.
struct EnvelopeMatch {
    // False when nothing could be compared: the answer's level hardly
    // changes (a steady tone, silence), or the shift's recording does not
    // cover enough of the answer's time.
    bool compared = false;
    bool flat = false;       // not compared because the answer's level is steady
    bool matches = false;    // the best offset correlates well
    double offsetSeconds = 0; // the answer's start after its expected place
    double correlation = 0;
};

// Correlation from which two envelopes are taken for the same sound. The
// same room heard by two captures correlates at 0.9 and more; two unrelated
// stretches of speech or of a tone pattern stay far below.
constexpr double envelopesMatchFrom = 0.6;

// Looks for `answer` in `shift` around `expectedAt` (seconds of the shift's
// envelope), from `searchBefore` seconds earlier to `searchAfter` seconds
// later, and keeps the offset that correlates best (Pearson's r over the
// steps both cover, at least half the answer's). About 1 µs per step of
// the answer and offset tried: a 15-minute answer searched over ±5 s
// takes a few milliseconds.
EnvelopeMatch matchEnvelope(const LoudnessEnvelope &answer, const LoudnessEnvelope &shift,
                            double expectedAt, double searchBefore, double searchAfter);

} // namespace recording
