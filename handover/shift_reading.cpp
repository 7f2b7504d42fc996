// The shift's own texts read back: its stem, its report's lines and its
// journal's records, as the check and the copy take them.
#include "handover/shift_check.h"

#include "handover/beneath.h"
#include "handover/noticed_rows.h"
#include "records/shift_report.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace recording {

namespace {

const QString kReportPrefix = QStringLiteral("ОТЧЕТ-");

// Returns -1 as soon as one part is not a number.
int clockSeconds(const QString &text)
{
    // "MM:SS" or "HH:MM:SS"
    const QStringList parts = text.split(QLatin1Char(':'));
    int seconds = 0;
    for (const QString &p : parts) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (!ok)
            return -1;
        // Each further part moves the earlier ones up by 60: "01:02:03" goes 1, 62, 3723, and
        // "02:03" gives 123, so both forms need no separate case.
        seconds = seconds * 60 + n;
    }
    return seconds;
}

} // namespace

// The pattern must match the whole stem. A trailing "-N" is accepted but not kept, so stems that
// differ only in it read back alike.
ShiftInfo parseShiftStem(const QString &stem)
{
    static const QRegularExpression re(
        QStringLiteral("^(.*)смена-(.*)поток-(.*)кабинет-(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})-("
                       "\\d\\d)-(\\d\\d)-(\\d\\d)(-\\d+)?$"));
    ShiftInfo info;
    const auto m = re.match(stem);
    if (!m.hasMatch())
        return info;
    info.shift = m.captured(1);
    info.stream = m.captured(2);
    info.room = m.captured(3);
    // The stem has day, month, year, while QDate takes them the other way round: "5.3.2024"
    // becomes QDate(2024, 3, 5).
    info.date = QDate(m.captured(6).toInt(), m.captured(5).toInt(), m.captured(4).toInt());
    info.start = QTime(m.captured(7).toInt(), m.captured(8).toInt(), m.captured(9).toInt());
    // The pattern checks only digits, so "31.2.2024" matches and fails here; the texts are then
    // filled although `parsed` is false.
    info.parsed = info.date.isValid() && info.start.isValid();
    return info;
}

ReportEntry parseReportLine(const QString &line)
{
    // Read by the station's own reader of its lines.
    ReportEntry e;
    AnswerRecord answer;
    // A line that does not read returns the entry untouched, with `parsed` false.
    if (!readReportLine(line, &answer))
        return e;
    e.number = answer.number;
    e.name = answer.name;
    e.className = answer.className;
    e.start = answer.start;
    e.stop = answer.stop;
    e.timedOut = e.stop.contains(QLatin1Char('-'));
    // Becomes -1 when the duration's text does not read as a clock time.
    e.durationSeconds = clockSeconds(answer.duration);
    e.extended = answer.extended;
    e.parsed = true;
    return e;
}

// Sorts the records by event in one pass, keeping the journal's order within each list. The event
// is tested before the kind, so the shift's own "end" record goes to `ends` and cannot be taken
// for its start.
JournalContents readJournalEnds(const QString &path)
{
    JournalContents journal;
    const JournalReading reading = readJournal(path);
    journal.exists = reading.opened;
    journal.damagedLines = reading.unreadableLines + (reading.tornLastLine ? 1 : 0);
    for (const JournalRecord &r : reading.records) {
        if (r.event == JournalRecord::Event::End)
            journal.ends << r;
        else if (r.event == JournalRecord::Event::Restored)
            journal.restorations << r;
        else if (r.event == JournalRecord::Event::Noticed)
            journal.noticed << r;
        else if (r.kind == JournalRecord::Kind::Shift && !journal.hasShiftBegin) {
            // Only the first such record counts; later ones do not move the shift's start.
            journal.shiftBegin = r;
            journal.hasShiftBegin = true;
        }
    }
    // Takes all the records, not the lists sorted above, because an unfinished recording shows
    // only when beginnings are held against ends.
    journal.unfinished = unfinishedRecordings(reading.records);
    return journal;
}

QString stemOfReport(const QString &reportPath)
{
    const QString name = QFileInfo(reportPath).fileName();
    if (!name.startsWith(kReportPrefix) || !name.endsWith(QStringLiteral(".txt")))
        return {};
    // The 4 is the length of ".txt": "ОТЧЕТ-A.txt" has 11 characters, less 6 and 4 leaves the one
    // of "A".
    return name.mid(kReportPrefix.size(), name.size() - kReportPrefix.size() - 4);
}

bool shiftFilePath(const QString &file, const QString &stem)
{
    if (!staysInside(file) || !file.endsWith(QStringLiteral(".mp3")))
        return false;
    // The number of slashes tells the place: "10А/Иван.mp3" has one and passes, "10А/.mp3" fails
    // for want of a name, and "a/b/c.mp3" with two is refused. At the top only the two kinds of
    // name below pass.
    const int depth = file.count(QLatin1Char('/'));
    // At the top, beside the shift's recording: the recording itself, and
    // the stretches of voice cut from it (noticed_rows.h).
    return (depth == 0 &&
            (file == stem + QStringLiteral(".mp3") || isUnrecordedVoiceFileName(file))) ||
           (depth == 1 && file.section(QLatin1Char('/'), 1) != QStringLiteral(".mp3"));
}

} // namespace recording
