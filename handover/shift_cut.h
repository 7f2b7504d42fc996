#pragma once

#include "handover/answer_restore.h"
#include "handover/shift_check.h"
#include "records/mp3_cut.h"
#include "records/shift_journal.h"

#include <QString>

namespace recording {

// The two cuts the hand-over makes from the shift's recording (a lost
// answer's minutes, a stretch of voice no answer recorded) end alike: the
// frames written into a new file, and the file's facts into the journal's
// "restored" record. One place, so the two keep the same file and the same
// record.

// Cuts `range` of the shift's recording into a new file `name` in `folder`
// (relative to the recordings folder, made if missing; empty for the
// recordings folder itself).
Mp3Cut cutFromShift(const ShiftCheck &check, const Mp3Index &index, FrameRange range,
                    const QString &folder, const QString &name);

// Completes `record` with the facts of the cut file at `path` (named
// `relative` in the recordings folder) and appends it to the journal. The
// result carries the file and its figures; `done` says whether the journal
// has the record. The message is the caller's to write.
RestoreResult journalShiftCut(const ShiftCheck &check, JournalRecord record, const QString &path,
                              const QString &relative);

} // namespace recording
