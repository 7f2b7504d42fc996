#pragma once

#include "handover/answer_restore.h"

#include <QString>

namespace recording {

// A stretch of voice the station heard while no answer recorded (an answer
// the operator forgot to record): cut from the shift's recording as a lost
// answer is (answer_restore.h), with 5 s on either side, into
// "ГОЛОС-БЕЗ-ЗАПИСИ-ОТВЕТА-HH-MM-SS.mp3" beside the shift's recording. The
// journal gets a "restored" record of the shift's kind; the check gives the
// file to the stretch's row, and the bag carries it.
//
// `from` is the stretch's start by the clock, "HH:MM:SS", as its row names
// it.
RestoreResult cutUnrecordedVoice(const QString &reportPath, const QString &from);

} // namespace recording
