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

// Times by the clock, of the journal and of the report, and a recording's
// length against its clock, agree within this: the report and the journal
// write whole seconds, and a capture starts and stops a moment late.
constexpr double timesAgreeWithinSeconds = 2.0;

// Sets the answer's number and its time by the clock: from its journal
// record where there is one, else from its report line on the shift's day.
// A stop before the start is on the next day. Where the journal's time and
// the line's differ, the row says so and keeps the line's time as well.
void setAnswerSpan(CheckRow &row, const JournalRecord *end, const ReportEntry &entry,
                   const QDateTime &shiftStart);

// A row for each file the journal says was restored, after its answer's
// row; their files are claimed, so they are no stray files.
void addRestoredRows(ShiftCheck &check, QSet<QString> &claimed);

// The "restored" record of the file `file`, or of the answer `answer`.
const JournalRecord *restorationInto(const ShiftCheck &check, const QString &file);
const JournalRecord *restorationOf(const ShiftCheck &check, const CheckRow &answer);

// Once every file has been read: says of each answer restored that it was
// (and on its restored file's row what of its time the cut lacks), and
// marks the answers that lost sound, or hold other sound than the shift's
// recording or changed since, while the shift's recording is unchanged, as
// long as its clock and has sound over their time, and their journal and
// report agree on it.
void markRestorable(ShiftCheck &check, const JournalRecord *shiftEnd);

// How long the shift ran by the clock, in seconds: from its journal's
// "begin" to its "end" record's stop (else that record's duration); -1 when
// the journal does not tell.
double shiftClockSeconds(const ShiftCheck &check);

// Empty when the shift's recording is as long as the clock says it ran;
// else the problem, in the check's words: the recording lost or gained
// time (a stall, a suspend), and the answers' minutes in it are not where
// the clock puts them.
QString shiftLengthAgainstClock(double lengthSeconds, double clockSeconds);

// What a cut from `cutFrom` to `cutTo` (seconds of the shift's recording)
// lacks of the answer's time `from`..`to`, as the check's problem
// "восстановлен не весь: нет 00:35–01:00" in the answer's own seconds;
// empty when it covers it all.
QString missingOfSpan(double from, double to, double cutFrom, double cutTo);

// What the check's table says a restored file is.
QString restoredRowTitle(const CheckRow &row);

// The answer's time as seconds of the shift's recording; false when the
// shift's start or the answer's time is unknown.
bool spanInShift(const ShiftCheck &check, const CheckRow &row, double *from, double *to);

} // namespace recording
