#include "handover/check_rows.h"

#include "handover/noticed_rows.h"
#include "handover/restorable_answers.h"
#include "handover/stray_files.h"
#include "records/disk_layout.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace recording {

namespace {

// Files written this long after the shift's last trace still belong to it:
// the last answer's file is closed just after its report line.
constexpr int kShiftEndSlackSeconds = 120;

// What the rows laid out so far have taken: their files, which are no
// stray files, and the class folders where stray files are looked for.
struct Claims {
    QSet<QString> files;
    QSet<QString> classFolders;
};

QString recordingGoesOnText()
{
    return QStringLiteral("запись ещё идёт: станция открыта, смена не закончена");
}

QString outsideShift(const QString &file)
{
    return file.isEmpty() ? QStringLiteral("в журнале у записи нет имени файла")
                          : QStringLiteral("в журнале путь к файлу не из этой смены: ") + file;
}

// A row for a file the journal names: marked when the file is not one of
// this shift's.
void keepInsideShift(CheckRow &row, const QString &stem)
{
    if (!shiftFilePath(row.file, stem)) {
        row.problems << outsideShift(row.file);
        row.insideShift = false;
    }
}

CheckRow reportRow(const QFileInfo &report, const QString &problem)
{
    CheckRow row;
    row.kind = CheckRow::Journal;
    row.file = report.fileName();
    row.problems << problem;
    return row;
}

// The report's lines; a row of its own when the report is not read.
QStringList readReportLines(ShiftCheck &check)
{
    const QFileInfo reportInfo(check.reportPath);
    QFile report(check.reportPath);
    QStringList lines;
    if (reportInfo.isSymLink()) {
        CheckRow row =
            reportRow(reportInfo, QStringLiteral("отчёт смены — ссылка на другой "
                                                 "файл: он не читается и не копируется"));
        row.insideShift = false;
        check.rows << row;
    } else if (report.open(QIODevice::ReadOnly)) {
        for (const QByteArray &raw : report.readAll().split('\n'))
            if (!raw.isEmpty())
                lines << QString::fromUtf8(raw);
    } else {
        check.rows << reportRow(reportInfo, QStringLiteral("отчёт смены не читается"));
    }
    return lines;
}

// The journal's own row comes first when it has something to say.
void addJournalRow(ShiftCheck &check)
{
    if (check.journal.exists && check.journal.damagedLines == 0)
        return;
    CheckRow row;
    row.kind = CheckRow::Journal;
    row.file = QFileInfo(check.journalPath).fileName();
    row.exists = check.journal.exists;
    if (!check.journal.exists)
        row.problems << QStringLiteral("журнала смены нет: сверить файлы с записанными не с чем");
    else
        row.problems
            << QStringLiteral("в журнале испорчено строк: %1").arg(check.journal.damagedLines);
    check.rows << row;
}

// The shift's recording's row; returns its index.
int addShiftRow(ShiftCheck &check, const JournalRecord *shiftEnd)
{
    CheckRow row;
    row.kind = CheckRow::Shift;
    row.file = shiftEnd ? shiftEnd->file : check.stem + QStringLiteral(".mp3");
    keepInsideShift(row, check.stem);
    if (shiftEnd && shiftEnd->durationSeconds >= 0)
        row.expectedSeconds = shiftEnd->durationSeconds;
    row.clockStart = check.info.start;
    check.rows << row;
    return check.rows.size() - 1;
}

// Fills the answer's row for a report line; false when the line does not
// read and names no file. Its file is the journal's, found by the line;
// else the name the station gives the line's answer. The journal is matched
// once the file has been read.
bool fillAnswerRow(CheckRow &row, const QString &line, const ShiftCheck &check,
                   const JournalIndex &index)
{
    row.kind = CheckRow::Answer;
    row.reportLine = line;
    const ReportEntry entry = parseReportLine(line);
    const JournalRecord *end = index.byLine.value(line, nullptr);
    if (!entry.parsed && !end) {
        row.problems << QStringLiteral("строка отчёта не разбирается");
        return false;
    }
    if (end) {
        row.file = end->file;
        keepInsideShift(row, check.stem);
        row.typedName = end->className + QStringLiteral(" / ") + end->name;
    } else {
        row.file =
            classFolderName(entry.className) + QLatin1Char('/') +
            answerFileName(entry.name, QTime::fromString(entry.start, QStringLiteral("HH:mm:ss")),
                           entry.extended);
        row.typedName = entry.className + QStringLiteral(" / ") + entry.name;
        end = index.byFile.value(row.file, nullptr);
    }
    row.clockStart = QTime::fromString(end ? end->start : entry.start, QStringLiteral("HH:mm:ss"));
    setAnswerSpan(row, end, entry, check.shiftStartedAt());
    if (entry.parsed) {
        row.expectedSeconds = entry.durationSeconds;
        if (entry.timedOut)
            row.notes << QStringLiteral("время ответа истекло");
    }
    row.journalSha256 = end ? end->sha256 : QString();
    return true;
}

void addAnswerRows(ShiftCheck &check, const QStringList &lines, const JournalIndex &index,
                   Claims &claims)
{
    for (const QString &line : lines) {
        CheckRow row;
        const bool named = fillAnswerRow(row, line, check, index);
        check.rows << row;
        if (!named)
            continue;
        claims.files.insert(row.file);
        if (row.insideShift && row.file.contains(QLatin1Char('/')))
            claims.classFolders.insert(row.file.section(QLatin1Char('/'), 0, 0));
    }
}

// Answers the journal knows under this shift that no report line names:
// their class folders are looked in too.
void addJournalClassFolders(const ShiftCheck &check, Claims &claims)
{
    for (const JournalRecord &e : check.journal.ends)
        if (e.kind != JournalRecord::Kind::Shift && shiftFilePath(e.file, check.stem) &&
            e.file.contains(QLatin1Char('/')))
            claims.classFolders.insert(e.file.section(QLatin1Char('/'), 0, 0));
}

QDateTime lastWritten(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.lastModified() : QDateTime();
}

// The end of the shift's span: its last trace on the disk, and the slack.
QDateTime shiftWrittenUntil(const ShiftCheck &check, const QString &shiftFile)
{
    QDateTime to;
    for (const QString &p :
         {check.recordingsFolder + shiftFile, check.reportPath, check.journalPath}) {
        const QDateTime t = lastWritten(p);
        if (t.isValid() && (!to.isValid() || t > to))
            to = t;
    }
    return to.addSecs(kShiftEndSlackSeconds);
}

// A recording the journal saw begin and never end: the station stopped
// while it ran, and nothing has saved it since.
void addUnfinishedRows(ShiftCheck &check, const QString &interrupted, Claims &claims)
{
    for (const JournalRecord &b : check.journal.unfinished) {
        if (claims.files.contains(b.file))
            continue;
        claims.files.insert(b.file);
        CheckRow row;
        row.kind = b.kind == JournalRecord::Kind::Shift ? CheckRow::Shift : CheckRow::ExtraFile;
        row.file = b.file;
        row.typedName = b.className + QStringLiteral(" / ") + b.name;
        row.problems << interrupted;
        keepInsideShift(row, check.stem);
        check.rows << row;
    }
}

// Files in the shift's class folders that no line names, written while
// the shift ran: an answer whose line is missing.
void addStrayRows(ShiftCheck &check, const Claims &claims, const QDateTime &from,
                  const QDateTime &to)
{
    const QStringList extras = filesWithoutLine(check, claims.classFolders, claims.files, from, to);
    for (const QString &rel : extras) {
        CheckRow row;
        row.kind = CheckRow::ExtraFile;
        row.file = rel;
        row.problems << QStringLiteral("файл есть, а строки в отчёте о нём нет");
        check.rows << row;
    }
}

} // namespace

JournalIndex::JournalIndex(const JournalContents &journal)
{
    for (const JournalRecord &e : journal.ends) {
        if (e.kind == JournalRecord::Kind::Shift)
            shiftEnd = &e;
        else if (!e.reportLine.isEmpty())
            byLine.insert(e.reportLine, &e);
        if (!e.file.isEmpty())
            byFile.insert(e.file, &e);
    }
}

QString interruptedText()
{
    return QStringLiteral("запись прервана сбоем и не восстановлена");
}

void layOutRows(ShiftCheck &check, const JournalIndex &index)
{
    const QStringList lines = readReportLines(check);
    addJournalRow(check);
    const int shiftRow = addShiftRow(check, index.shiftEnd);
    const QString shiftFile = check.rows[shiftRow].file;
    Claims claims;
    addAnswerRows(check, lines, index, claims);
    claims.files.insert(shiftFile);
    addUnrecordedVoiceRows(check, claims.files);
    addRestoredRows(check, claims.files);
    const QString interrupted = check.stillRecording ? recordingGoesOnText() : interruptedText();
    for (const JournalRecord &b : check.journal.unfinished)
        if (b.kind == JournalRecord::Kind::Shift && !index.shiftEnd)
            check.rows[shiftRow].problems << interrupted;
    addJournalClassFolders(check, claims);
    const QDateTime from = check.info.parsed ? check.info.started() : QDateTime();
    const QDateTime to = shiftWrittenUntil(check, shiftFile);
    addUnfinishedRows(check, interrupted, claims);
    addStrayRows(check, claims, from, to);
}

} // namespace recording
