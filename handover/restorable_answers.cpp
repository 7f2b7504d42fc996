#include "handover/restorable_answers.h"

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

void setAnswerSpan(CheckRow &row, const JournalRecord *end, const ReportEntry &entry,
                   const QDateTime &shiftStart)
{
    row.number = end && end->number > 0 ? end->number : entry.number;
    if (end && clockAt(end->date, end->start).isValid()) {
        row.spanFrom = clockAt(end->date, end->start);
        row.spanTo = end->stop.isEmpty() ? row.spanFrom.addSecs(qMax(0, end->durationSeconds))
                                         : after(row.spanFrom, clockTime(end->stop));
        return;
    }
    if (!entry.parsed || !shiftStart.isValid())
        return;
    const QTime start = clockTime(entry.start);
    if (!start.isValid())
        return;
    // The report has no dates: an answer's start before the shift's is on
    // the next day.
    row.spanFrom = QDateTime(shiftStart.date(), start);
    if (row.spanFrom < shiftStart)
        row.spanFrom = row.spanFrom.addDays(1);
    row.spanTo = after(row.spanFrom, clockTime(entry.stop));
}

const JournalRecord *restorationInto(const ShiftCheck &check, const QString &file)
{
    for (const JournalRecord &r : check.journal.restorations)
        if (r.file == file)
            return &r;
    return nullptr;
}

const JournalRecord *restorationOf(const ShiftCheck &check, const CheckRow &answer)
{
    for (const JournalRecord &r : check.journal.restorations)
        if ((!answer.reportLine.isEmpty() && r.reportLine == answer.reportLine) ||
            (answer.reportLine.isEmpty() && !answer.file.isEmpty() && r.restores == answer.file))
            return &r;
    return nullptr;
}

void addRestoredRows(ShiftCheck &check, QSet<QString> &claimed)
{
    for (const JournalRecord &r : check.journal.restorations) {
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
    const QDateTime start = check.shiftStartedAt();
    if (!start.isValid() || !row.spanFrom.isValid() || !row.spanTo.isValid())
        return false;
    *from = start.msecsTo(row.spanFrom) / 1000.0;
    *to = start.msecsTo(row.spanTo) / 1000.0;
    return true;
}

void markRestorable(ShiftCheck &check, const JournalRecord *shiftEnd)
{
    const CheckRow *shift = check.shiftRow();
    const bool usable = shift && shift->exists && shift->size > 0 && shift->insideShift &&
                        (shift->decodedSeconds > 0 || check.depth == CheckDepth::Listing);
    const double length = shift ? shift->decodedSeconds : -1;
    QVector<QuietStretch> quiet = shift ? shift->quiet : QVector<QuietStretch>();
    if (check.depth == CheckDepth::Listing && shiftEnd)
        for (const JournalRecord::Silence &s : shiftEnd->silences)
            quiet.push_back({s.fromMs / 1000.0, s.toMs / 1000.0});
    for (CheckRow &row : check.rows) {
        if (row.kind != CheckRow::Answer)
            continue;
        if (const JournalRecord *r = restorationOf(check, row)) {
            row.restoredFile = r->file;
            row.problems << QStringLiteral("восстановлен из записи смены");
            continue;
        }
        double from = 0, to = 0;
        if (!row.lostSound || !usable || !spanInShift(check, row, &from, &to) || to <= 0 ||
            (length >= 0 && from >= length))
            continue;
        from = qMax(0.0, from);
        if (length >= 0)
            to = qMin(to, length);
        bool allQuiet = false;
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
