/*
 * Puts the answers and the shift's recording on one time line, to decide which answers can be cut
 * from it and what the cuts already made lack. setAnswerSpan() takes an answer's time from the
 * journal or, failing that, from the report; spanInShift() turns it into seconds from the shift's
 * start, and markRestorable() holds these against the recording's length and quiet stretches.
 * addRestoredRows() has to run before markRestorable(), which writes what a cut lacks on the rows
 * added there. Times not known are invalid QDateTimes, lengths not known are negative.
 */
#include "handover/restorable_answers.h"

#include <cmath>

namespace recording {

namespace {

QTime clockTime(const QString &text)
{
    // The report writes a timed-out stop "HH-MM-SS".
    QString t = text;
    t.replace(QLatin1Char('-'), QLatin1Char(':'));
    return QTime::fromString(t, QStringLiteral("HH:mm:ss"));
}

// `stop` after `from`, on the same day or the next.
QDateTime after(const QDateTime &from, const QTime &stop)
{
    if (!from.isValid() || !stop.isValid())
        return {};
    // Right only for spans shorter than a day: 23:50:00 to 00:10:00 makes 20 minutes, and two
    // equal times make an empty span, not 24 hours.
    QDateTime to(from.date(), stop);
    if (to < from)
        to = to.addDays(1);
    return to;
}

} // namespace

QDateTime clockAt(const QString &isoDate, const QString &time)
{
    const QDate date = QDate::fromString(isoDate, Qt::ISODate);
    const QTime t = clockTime(time);
    return date.isValid() && t.isValid() ? QDateTime(date, t) : QDateTime();
}

namespace {

// The answer's time by its report line, on the shift's day; invalid when
// the line does not give it.
void reportSpan(const ReportEntry &entry, const QDateTime &shiftStart, QDateTime *from,
                QDateTime *to)
{
    const QTime start = clockTime(entry.start);
    // Both outputs stay untouched on this return, so the caller has to pass in invalid times. A
    // line with a start but no readable stop still gives `from`.
    if (!entry.parsed || !shiftStart.isValid() || !start.isValid())
        return;
    // The report has no dates: an answer's start before the shift's is on
    // the next day.
    *from = QDateTime(shiftStart.date(), start);
    // In a shift started at 22:00:00, an answer at "00:15:00" belongs to the next day.
    if (*from < shiftStart)
        *from = from->addDays(1);
    *to = after(*from, clockTime(entry.stop));
}

QString spanText(const QDateTime &from, const QDateTime &to)
{
    const QString format = QStringLiteral("HH:mm:ss");
    return from.time().toString(format) + QStringLiteral("–") +
           (to.isValid() ? to.time().toString(format) : QStringLiteral("?"));
}

bool apart(const QDateTime &a, const QDateTime &b)
{
    // One known and one unknown time count as apart; two unknown ones do not.
    return a.isValid() != b.isValid() ||
           (a.isValid() && std::abs(a.msecsTo(b)) > qint64(timesAgreeWithinSeconds * 1000));
}

} // namespace

void setAnswerSpan(CheckRow &row, const JournalRecord *end, const ReportEntry &entry,
                   const QDateTime &shiftStart)
{
    row.number = end && end->number > 0 ? end->number : entry.number;
    QDateTime lineFrom, lineTo;
    reportSpan(entry, shiftStart, &lineFrom, &lineTo);
    // Without a readable start in the journal the report's times are all there is, and there is
    // nothing to compare them with.
    if (!end || !clockAt(end->date, end->start).isValid()) {
        row.spanFrom = lineFrom;
        row.spanTo = lineTo;
        return;
    }
    row.spanFrom = clockAt(end->date, end->start);
    // Only an empty stop falls back on the duration, a negative one counting as zero. A stop that
    // is there but cannot be read leaves spanTo invalid.
    row.spanTo = end->stop.isEmpty() ? row.spanFrom.addSecs(qMax(0, end->durationSeconds))
                                     : after(row.spanFrom, clockTime(end->stop));
    // The span keeps the journal's times even when the two differ; the report's are stored beside
    // them, and markRestorable() does not offer an answer whose times disagree.
    if (!lineFrom.isValid() || (!apart(row.spanFrom, lineFrom) && !apart(row.spanTo, lineTo)))
        return;
    row.reportFrom = lineFrom;
    row.reportTo = lineTo;
    row.problems << QStringLiteral("время в журнале и в отчёте расходится: в журнале %1, в отчёте "
                                   "%2")
                        .arg(spanText(row.spanFrom, row.spanTo), spanText(lineFrom, lineTo));
}

const JournalRecord *restorationInto(const ShiftCheck &check, const QString &file)
{
    // Searches by the file a cut was written to; restorationOf() searches by the answer the cut
    // stands for.
    for (const JournalRecord &r : check.journal.restorations)
        if (r.file == file)
            return &r;
    return nullptr;
}

const JournalRecord *restorationOf(const ShiftCheck &check, const CheckRow &answer)
{
    // An answer with a report line is matched by that line alone. The file name counts only where
    // there is no line, and an empty one matches nothing.
    for (const JournalRecord &r : check.journal.restorations)
        if ((!answer.reportLine.isEmpty() && r.reportLine == answer.reportLine) ||
            (answer.reportLine.isEmpty() && !answer.file.isEmpty() && r.restores == answer.file))
            return &r;
    return nullptr;
}

void addRestoredRows(ShiftCheck &check, QSet<QString> &claimed)
{
    for (const JournalRecord &r : check.journal.restorations) {
        // Skips the voice cuts claimed by addUnrecordedVoiceRows(), and a file that an earlier
        // record has named already.
        if (claimed.contains(r.file))
            continue;
        claimed.insert(r.file);
        CheckRow row;
        row.kind = CheckRow::Restored;
        row.file = r.file;
        row.reportLine = r.reportLine;
        row.number = r.number;
        row.typedName = r.className + QStringLiteral(" / ") + r.name;
        row.journalSha256 = r.sha256;
        if (r.lengthMs >= 0)
            row.expectedSeconds = int((r.lengthMs + 500) / 1000);
        row.notes << QStringLiteral("вырезан из записи смены без перекодирования: %1–%2 от её "
                                    "начала")
                         .arg(clockSpan(r.spanFromMs / 1000.0), clockSpan(r.spanToMs / 1000.0));
        if (!shiftFilePath(r.file, check.stem)) {
            row.problems << QStringLiteral("в журнале путь к файлу не из этой смены: ") + r.file;
            row.insideShift = false;
        }
        // The row goes right behind the last answer it matches, or to the end when it matches
        // none, so the answers' rows must be there first.
        int at = check.rows.size();
        for (int i = 0; i < check.rows.size(); ++i)
            if (check.rows[i].kind == CheckRow::Answer &&
                ((!r.reportLine.isEmpty() && check.rows[i].reportLine == r.reportLine) ||
                 check.rows[i].file == r.restores))
                at = i + 1;
        check.rows.insert(at, row);
    }
}

bool spanInShift(const ShiftCheck &check, const CheckRow &row, double *from, double *to)
{
    // The seconds are not clipped: an answer may begin below zero or end past the recording. On
    // false both outputs are left as they were.
    const QDateTime start = check.shiftStartedAt();
    if (!start.isValid() || !row.spanFrom.isValid() || !row.spanTo.isValid())
        return false;
    *from = start.msecsTo(row.spanFrom) / 1000.0;
    *to = start.msecsTo(row.spanTo) / 1000.0;
    return true;
}

double shiftClockSeconds(const ShiftCheck &check)
{
    const JournalRecord *end = nullptr;
    // No break here: if the journal holds several such records, the last one counts.
    for (const JournalRecord &e : check.journal.ends)
        if (e.kind == JournalRecord::Kind::Shift)
            end = &e;
    if (!end)
        return -1;
    const QDateTime from = check.shiftStartedAt();
    const QDateTime to = after(from, clockTime(end->stop));
    // Start and stop by the clock go before the noted duration, which serves only when one of them
    // cannot be read.
    if (to.isValid())
        return from.msecsTo(to) / 1000.0;
    return end->durationSeconds >= 0 ? end->durationSeconds : -1;
}

QString shiftLengthAgainstClock(double lengthSeconds, double clockSeconds)
{
    // A length or clock time that is not known gives no complaint, and so does not make
    // shiftRecordingConsistent() refuse the recording either.
    if (lengthSeconds < 0 || clockSeconds < 0 ||
        std::abs(lengthSeconds - clockSeconds) <= timesAgreeWithinSeconds)
        return {};
    return QStringLiteral("запись смены длится %1, а по часам смена шла %2")
        .arg(clockSpan(lengthSeconds), clockSpan(clockSeconds));
}

QString missingOfSpan(double from, double to, double cutFrom, double cutTo)
{
    // Gaps are counted from the answer's start, and half a second at either end is let pass. For
    // an answer at 100–160 s and a cut of 110–155 s they are 0–10 and 55–60.
    QStringList gaps;
    // The min() here and the max() below keep a gap within the answer: a cut of 170–180 s misses
    // it wholly and gives 0–60.
    if (cutFrom > from + 0.5)
        gaps << clockSpan(0) + QStringLiteral("–") + clockSpan(std::min(cutFrom, to) - from);
    if (cutTo < to - 0.5)
        gaps << clockSpan(std::max(cutTo, from) - from) + QStringLiteral("–") +
                    clockSpan(to - from);
    return gaps.isEmpty() ? QString()
                          : QStringLiteral("восстановлен не весь: нет ") +
                                gaps.join(QStringLiteral(", "));
}

namespace {

// True when the shift's recording can stand for the answers' time by the
// clock: it is there, unchanged since it was recorded, and as long as the
// clock says it ran.
bool shiftRecordingConsistent(const ShiftCheck &check, const CheckRow *shift)
{
    // A recording with no decoded length is accepted only at Listing depth.
    if (!shift || !shift->exists || shift->size <= 0 || !shift->insideShift ||
        (shift->decodedSeconds <= 0 && check.depth != CheckDepth::Listing))
        return false;
    // contains() compares whole texts, so this has to be word for word the problem put on the
    // shift's row.
    if (shift->problems.contains(QStringLiteral("изменён после записи")))
        return false;
    return shiftLengthAgainstClock(shift->decodedSeconds, shiftClockSeconds(check)).isEmpty();
}

// A restored answer's row says so; its restored file's row says what of
// the answer's time the cut lacks.
void markRestored(ShiftCheck &check, CheckRow &row, const JournalRecord &r)
{
    row.restoredFile = r.file;
    row.problems << QStringLiteral("восстановлен из записи смены");
    double from = 0, to = 0;
    if (!spanInShift(check, row, &from, &to))
        return;
    const QString missing = missingOfSpan(from, to, r.spanFromMs / 1000.0, r.spanToMs / 1000.0);
    if (missing.isEmpty())
        return;
    // No row is added or removed in this loop, so `row`, which refers into the same list, stays
    // valid.
    for (CheckRow &restored : check.rows)
        if (restored.kind == CheckRow::Restored && restored.file == r.file)
            restored.problems << missing;
}

// The shift's row names a recording that is not as long as its clock,
// unless its length against the report's duration says so already.
void noteShiftLength(ShiftCheck &check)
{
    for (CheckRow &row : check.rows) {
        if (row.kind != CheckRow::Shift || !row.exists)
            continue;
        const QString p = shiftLengthAgainstClock(row.decodedSeconds, shiftClockSeconds(check));
        if (!p.isEmpty() && row.problems.filter(QStringLiteral("запись длится")).isEmpty())
            row.problems << p;
        return;
    }
}

} // namespace

void markRestorable(ShiftCheck &check, const JournalRecord *shiftEnd)
{
    noteShiftLength(check);
    const CheckRow *shift = check.shiftRow();
    const bool usable = shiftRecordingConsistent(check, shift);
    const double length = shift ? shift->decodedSeconds : -1;
    QVector<QuietStretch> quiet = shift ? shift->quiet : QVector<QuietStretch>();
    // At Listing depth the journal's silences, turned from milliseconds into seconds, are added to
    // the stretches on the shift's row.
    if (check.depth == CheckDepth::Listing && shiftEnd)
        for (const JournalRecord::Silence &s : shiftEnd->silences)
            quiet.push_back({s.fromMs / 1000.0, s.toMs / 1000.0});
    for (CheckRow &row : check.rows) {
        if (row.kind != CheckRow::Answer)
            continue;
        // Comes before the tests of the shift's recording, so that a cut already made is told even
        // when that recording is no longer usable.
        if (const JournalRecord *r = restorationOf(check, row)) {
            markRestored(check, row, *r);
            continue;
        }
        double from = 0, to = 0;
        // The answer's sound must be lost or in doubt, its time undisputed, and some part of it
        // must lie within the recording.
        if (!(row.lostSound || row.soundInDoubt) || row.timesDisagree() || !usable ||
            !spanInShift(check, row, &from, &to) || to <= 0 || (length >= 0 && from >= length))
            continue;
        // In a recording of 3600 s, an answer from -5 to 3620 is tested for quiet as 0 to 3600.
        from = qMax(0.0, from);
        if (length >= 0)
            to = qMin(to, length);
        bool allQuiet = false;
        // A single stretch has to cover the answer, give or take a second at each end: for 100–160
        // s, quiet from 100.8 to 159.2 does. Such an answer is not offered, as the cut would hold
        // no more than quiet.
        for (const QuietStretch &s : quiet)
            allQuiet = allQuiet || (s.from <= from + 1.0 && s.to >= to - 1.0);
        if (allQuiet)
            continue;
        row.restorable = true;
        row.notes << QStringLiteral("можно восстановить из записи смены");
    }
}

QString restoredRowTitle(const CheckRow &row)
{
    return QStringLiteral("Из записи смены: ") + (row.reportLine.isEmpty() ? row.file
                                                                           : row.reportLine);
}

} // namespace recording
