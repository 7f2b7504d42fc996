/*
 * Builds the list of shifts from the reports in a folder, the last changed first. Each report's
 * path gives its stem and its journal's path; the journal's ends are read once and decide both
 * whether the shift is still being recorded and what its title says.
 */
#include "handover_app/shift_list.h"

#include "handover/shift_check.h"
#include "records/shift_journal.h"

#include <QDir>
#include <QFileInfo>

namespace handover {

namespace {

// A stem that does not parse becomes the title unchanged, so its report can still be chosen.
QString shiftTitle(const QString &stem, const recording::JournalContents &journal, bool recording)
{
    const recording::ShiftInfo info = recording::parseShiftStem(stem);
    if (!info.parsed)
        return stem;
    // The stem has the texts in path form; the journal has them as typed.
    QString shift = QString(info.shift).replace(QLatin1Char('_'), QLatin1Char(' '));
    QString stream = QString(info.stream).replace(QLatin1Char('_'), QLatin1Char(' '));
    QString room = QString(info.room).replace(QLatin1Char('_'), QLatin1Char(' '));
    QString end;
    // With several shift records the last one wins. One with an empty shift text leaves the names
    // from the stem but still sets the end.
    for (const recording::JournalRecord &r : journal.ends)
        if (r.kind == recording::JournalRecord::Kind::Shift) {
            if (!r.shift.isEmpty()) {
                shift = r.shift;
                stream = r.stream;
                room = r.room;
            }
            // A stop of "14:30:05" gives "14:30". Without a stop the end is worked out: a start at
            // 08:00 and 21600 seconds give 14:00.
            end = r.stop.left(5);
            if (end.isEmpty() && r.durationSeconds >= 0)
                end = info.start.addSecs(r.durationSeconds).toString(QStringLiteral("HH:mm"));
        }
    const QString date = info.date.toString(QStringLiteral("dd.MM.yyyy"));
    const QString start = info.start.toString(QStringLiteral("HH:mm"));
    QString span;
    // Tested first, so a shift still being recorded shows no end even if the journal holds one.
    if (recording)
        span = QStringLiteral("%1 с %2, идёт запись — сдавать нельзя").arg(date, start);
    else if (end.isEmpty())
        span = QStringLiteral("%1 с %2, конец смены не записан").arg(date, start);
    else
        span = QStringLiteral("%1 %2–%3").arg(date, start, end);
    return QStringLiteral("Смена %1, поток %2, кабинет %3 — %4").arg(shift, stream, room, span);
}

} // namespace

QVector<ShiftEntry> shiftsIn(const QString &recordingsFolder)
{
    QVector<ShiftEntry> shifts;
    const QDir dir(recordingsFolder);
    const auto reports =
        dir.entryInfoList({QStringLiteral("ОТЧЕТ-*.txt")}, QDir::Files, QDir::Time);
    for (const QFileInfo &r : reports) {
        ShiftEntry e;
        e.report = r.absoluteFilePath();
        e.stem = recording::stemOfReport(e.report);
        const QString journalPath = recording::journalPathForReport(e.report);
        const recording::JournalContents journal = recording::readJournalEnds(journalPath);
        e.recording =
            recording::recordingGoesOn(journal, journalPath, dir.absolutePath() + QLatin1Char('/'));
        e.title = shiftTitle(e.stem, journal, e.recording);
        shifts << e;
    }
    return shifts;
}

} // namespace handover
