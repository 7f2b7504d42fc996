#pragma once

#include "handover/shift_check.h"

#include <QDateTime>
#include <QSet>
#include <QString>

namespace recording {

// The shift's recording hears every answer: an answer whose own file lost
// its sound can be cut from it (answer_restore.h). These are the check's
// part in that: each answer's time by the clock, the files restored so far,
// and which answers could be restored.

// A clock time "HH:MM:SS" on the day "yyyy-MM-dd"; invalid when either
// does not read.
QDateTime clockAt(const QString &isoDate, const QString &time);

// Sets the answer's number and its time by the clock: from its journal
// record where there is one, else from its report line on the shift's day.
// A stop before the start is on the next day.
void setAnswerSpan(CheckRow &row, const JournalRecord *end, const ReportEntry &entry,
                   const QDateTime &shiftStart);

// A row for each file the journal says was restored, after its answer's
// row; their files are claimed, so they are no stray files.
void addRestoredRows(ShiftCheck &check, QSet<QString> &claimed);

// The "restored" record of the file `file`, or of the answer `answer`.
const JournalRecord *restorationInto(const ShiftCheck &check, const QString &file);
const JournalRecord *restorationOf(const ShiftCheck &check, const CheckRow &answer);

// Once every file has been read: says of each answer restored that it was,
// and marks the answers that lost sound while the shift's recording has
// sound over their time.
void markRestorable(ShiftCheck &check, const JournalRecord *shiftEnd);

// What the check's table says a restored file is.
QString restoredRowTitle(const CheckRow &row);

// The answer's time as seconds of the shift's recording; false when the
// shift's start or the answer's time is unknown.
bool spanInShift(const ShiftCheck &check, const CheckRow &row, double *from, double *to);

} // namespace recording
