#pragma once

#include "handover/shift_check.h"

namespace recording {

class VoiceListener;

// An answer longer than this with speech in less than `fewestSpeechShare`
// of it holds almost no speech: a microphone turned away, or an input that
// hears only a hum. Shorter answers may be a student who said little.
constexpr double speechJudgedFromSeconds = 60.0;
constexpr double fewestSpeechShare = 0.1;
// Speech standing less than this above the room's background is hard to
// make out on a listen, which is what an appeal comes to.
constexpr double clearSpeechAboveDb = 6.0;

// Tells what an answer's recording holds in speech: a note with the figures
// ("речь 11:40 из 12:24, на 24 дБ громче фона") and, where they fall short,
// a problem. The figures are the journal's "end" record's; a shift recorded
// before the station measured them has its files listened to here, when the
// check reads contents (through `listener`, made once for the whole check).
void judgeSpeech(CheckRow &row, const JournalRecord *end, const QString &path, CheckDepth depth,
                 VoiceListener &listener);

} // namespace recording
