#include "handover/shift_check.h"

#include "handover/beneath.h"
#include "handover/restorable_answers.h"
#include "handover/shift_witness.h"
#include "handover/speech_check.h"
#include "handover/station_presence.h"
#include "handover/stray_files.h"
#include "listening/mp3_survey.h"
#include "listening/voice_survey.h"
#include "records/disk_layout.h"
#include "records/saved_recording.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace recording {

namespace {

const QString kReportPrefix = QStringLiteral("ОТЧЕТ-");

// Decoded length and the duration counted by the window's clock may differ
// by the second the clock rounds away and the capture's start-up.
constexpr double kLengthTolerance = 2.0;
// Files written this long after the shift's last trace still belong to it:
// the last answer's file is closed just after its report line.
constexpr int kShiftEndSlackSeconds = 120;

QString recordingGoesOnText()
{
    return QStringLiteral("запись ещё идёт: станция открыта, смена не закончена");
}

QString outsideShift(const QString &file)
{
    return file.isEmpty() ? QStringLiteral("в журнале у записи нет имени файла")
                          : QStringLiteral("в журнале путь к файлу не из этой смены: ") + file;
}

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
        seconds = seconds * 60 + n;
    }
    return seconds;
}

QString silencesText(const QVector<QuietStretch> &silences, const QTime &clockStart)
{
    QStringList parts;
    for (const QuietStretch &s : silences) {
        const QString inFile = clockSpan(s.from) + QStringLiteral("–") + clockSpan(s.to);
        if (!clockStart.isValid()) {
            parts << inFile + QStringLiteral(" от начала файла");
            continue;
        }
        const QString format = QStringLiteral("HH:mm:ss");
        parts << clockStart.addSecs(int(s.from)).toString(format) + QStringLiteral("–") +
                     clockStart.addSecs(int(s.to + 0.5)).toString(format) + QStringLiteral(" (") +
                     inFile + QStringLiteral(" от начала файла)");
    }
    return parts.join(QStringLiteral(", "));
}

// Reads the file once, to its hash and its sound.
void survey(CheckRow &row, const QString &path, const std::atomic_bool *cancel, CheckDepth depth,
            LoudnessEnvelope *heard = nullptr)
{
    QFileInfo info(path);
    row.exists = info.exists() || info.isSymLink();
    if (!row.exists) {
        row.problems << QStringLiteral("файла записи нет");
        row.lostSound = true;
        return;
    }
    if (info.isSymLink() || !info.isFile()) {
        row.problems << QStringLiteral("на месте файла ссылка или папка");
        return;
    }
    row.size = info.size();
    if (row.size == 0) {
        row.problems << QStringLiteral("файл пуст");
        row.lostSound = true;
        return;
    }
    if (depth == CheckDepth::Listing)
        return;
    // One read gives the hash, the length and the sound.
    Mp3Surveyor sound;
    const RecordingFacts facts = readRecordingFacts(path, [&](const char *data, qint64 size) {
        sound.feed(data, size);
        return !(cancel && cancel->load());
    });
    row.sha256 = facts.sha256;
    Mp3Survey mp3 = sound.result();
    if (heard)
        *heard = std::move(mp3.envelope);
    if (!mp3.decodable) {
        row.problems << QStringLiteral("файл не читается как MP3: он повреждён");
        row.lostSound = true;
        return;
    }
    row.decodedSeconds = facts.lengthMs >= 0 ? double(facts.lengthMs) / 1000.0 : -1;
    row.silences = silencesText(mp3.silences, row.clockStart);
    if (!mp3.silences.isEmpty())
        row.listenFrom = mp3.silences[0].from;
    row.quiet = mp3.silences;
    if (!mp3.silences.isEmpty()) {
        row.lostSound = true;
        const bool allSilent = mp3.silences.size() == 1 && mp3.silences[0].from < 1.0 &&
                               mp3.silences[0].to > mp3.seconds - 1.0;
        row.problems << (allSilent ? QStringLiteral("в записи нет звука")
                                   : QStringLiteral("в записи тишина: ") + row.silences);
    }
}

void compareWithJournal(CheckRow &row, const JournalRecord *end, bool journalExists)
{
    const QString interrupted = QStringLiteral("запись прервана сбоем и не восстановлена");
    if (!end) {
        if (journalExists && !row.problems.contains(interrupted))
            row.problems << QStringLiteral("в журнале смены нет записи об этом файле");
        return;
    }
    row.journalSha256 = end->sha256;
    if (end->timedOut)
        row.notes << QStringLiteral("время ответа истекло");
    if (end->recovered)
        row.notes << QStringLiteral("восстановлена после сбоя");
    if (!row.exists || row.size < 0)
        return;
    const bool sizeDiffers = end->size >= 0 && end->size != row.size;
    const bool hashDiffers = !row.sha256.isEmpty() && !end->sha256.isEmpty() &&
                             end->sha256.compare(row.sha256, Qt::CaseInsensitive) != 0;
    if (sizeDiffers || hashDiffers)
        row.problems << QStringLiteral("изменён после записи");
}

void compareLength(CheckRow &row)
{
    if (row.decodedSeconds < 0 || row.expectedSeconds < 0)
        return;
    if (row.decodedSeconds < row.expectedSeconds - kLengthTolerance)
        row.lostSound = true;
    if (std::fabs(row.decodedSeconds - row.expectedSeconds) > kLengthTolerance)
        row.problems << QStringLiteral("запись длится %1, а по отчёту %2")
                            .arg(clockSpan(row.decodedSeconds), clockSpan(row.expectedSeconds));
}

QDateTime lastWritten(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.lastModified() : QDateTime();
}

} // namespace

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
    info.date = QDate(m.captured(6).toInt(), m.captured(5).toInt(), m.captured(4).toInt());
    info.start = QTime(m.captured(7).toInt(), m.captured(8).toInt(), m.captured(9).toInt());
    info.parsed = info.date.isValid() && info.start.isValid();
    return info;
}

ReportEntry parseReportLine(const QString &line)
{
    static const QRegularExpression re(QStringLiteral(
        "^(\\d+)\\) (.*) - (.*) класс - Начало: (\\d\\d:\\d\\d:\\d\\d) - Окончание: "
        "(\\d\\d[:-]\\d\\d[:-]\\d\\d) - Длительность: (\\d+:\\d\\d) - Обучающийся (с|без) ОВЗ$"));
    ReportEntry e;
    const auto m = re.match(line);
    if (!m.hasMatch())
        return e;
    e.number = m.captured(1).toInt();
    // Name and class: split at the first " - " of what stands between.
    const QString both = m.captured(2) + QStringLiteral(" - ") + m.captured(3);
    const int cut = both.indexOf(QStringLiteral(" - "));
    e.name = both.left(cut);
    e.className = both.mid(cut + 3);
    e.start = m.captured(4);
    e.stop = m.captured(5);
    e.timedOut = e.stop.contains(QLatin1Char('-'));
    e.durationSeconds = clockSeconds(m.captured(6));
    e.extended = m.captured(7) == QStringLiteral("с");
    e.parsed = true;
    return e;
}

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
        else if (r.kind == JournalRecord::Kind::Shift && !journal.hasShiftBegin) {
            journal.shiftBegin = r;
            journal.hasShiftBegin = true;
        }
    }
    journal.unfinished = unfinishedRecordings(reading.records);
    return journal;
}

QString stemOfReport(const QString &reportPath)
{
    const QString name = QFileInfo(reportPath).fileName();
    if (!name.startsWith(kReportPrefix) || !name.endsWith(QStringLiteral(".txt")))
        return {};
    return name.mid(kReportPrefix.size(), name.size() - kReportPrefix.size() - 4);
}

QString sha256OfFile(const QString &path, const std::atomic_bool *cancel)
{
    return hashFile(path, [cancel](const char *, qint64) { return !(cancel && cancel->load()); })
        .sha256;
}

bool shiftFilePath(const QString &file, const QString &stem)
{
    if (!staysInside(file) || !file.endsWith(QStringLiteral(".mp3")))
        return false;
    const int depth = file.count(QLatin1Char('/'));
    return (depth == 0 && file == stem + QStringLiteral(".mp3")) ||
           (depth == 1 && file.section(QLatin1Char('/'), 1) != QStringLiteral(".mp3"));
}

bool recordingGoesOn(const JournalContents &journal, const QString &recordingsFolder)
{
    return !journal.unfinished.isEmpty() && stationRunning(recordingsFolder);
}

bool ShiftCheck::allOk() const
{
    if (cancelled || stillRecording || rows.isEmpty())
        return false;
    for (const CheckRow &row : rows)
        if (!row.ok())
            return false;
    return true;
}

bool fileLostSound(const CheckRow &row, const QString &recordingsFolder, LoudnessEnvelope *heard)
{
    CheckRow read;
    read.expectedSeconds = row.expectedSeconds;
    survey(read, recordingsFolder + row.file, nullptr, CheckDepth::Contents, heard);
    compareLength(read);
    return read.lostSound;
}

QDateTime ShiftCheck::shiftStartedAt() const
{
    if (journal.hasShiftBegin) {
        const QDateTime t = clockAt(journal.shiftBegin.date, journal.shiftBegin.start);
        if (t.isValid())
            return t;
    }
    return info.parsed ? info.started() : QDateTime();
}

const CheckRow *ShiftCheck::shiftRow() const
{
    for (const CheckRow &row : rows)
        if (row.kind == CheckRow::Shift)
            return &row;
    return nullptr;
}

int ShiftCheck::answerCount() const
{
    int n = 0;
    for (const CheckRow &row : rows)
        n += row.kind == CheckRow::Answer;
    return n;
}

ShiftCheck checkShift(const QString &reportPath, const CheckProgress &progress,
                      const std::atomic_bool *cancel, CheckDepth depth)
{
    ShiftCheck check;
    check.depth = depth;
    const QFileInfo reportInfo(reportPath);
    check.reportPath = reportInfo.absoluteFilePath();
    check.recordingsFolder = reportInfo.absolutePath() + QLatin1Char('/');
    check.stem = stemOfReport(reportPath);
    check.info = parseShiftStem(check.stem);
    check.journalPath = journalPathForReport(check.reportPath);
    check.journal = readJournalEnds(check.journalPath);
    const QString &folder = check.recordingsFolder;

    check.stillRecording = recordingGoesOn(check.journal, folder);
    QFile report(check.reportPath);
    QStringList lines;
    if (reportInfo.isSymLink()) {
        CheckRow row;
        row.kind = CheckRow::Journal;
        row.file = reportInfo.fileName();
        row.insideShift = false;
        row.problems << QStringLiteral("отчёт смены — ссылка на другой файл: он не читается и "
                                       "не копируется");
        check.rows << row;
    } else if (report.open(QIODevice::ReadOnly)) {
        for (const QByteArray &raw : report.readAll().split('\n'))
            if (!raw.isEmpty())
                lines << QString::fromUtf8(raw);
    } else {
        CheckRow row;
        row.kind = CheckRow::Journal;
        row.file = reportInfo.fileName();
        row.problems << QStringLiteral("отчёт смены не читается");
        check.rows << row;
    }

    const JournalRecord *shiftEnd = nullptr;
    QHash<QString, const JournalRecord *> byLine, byFile;
    for (const JournalRecord &e : check.journal.ends) {
        if (e.kind == JournalRecord::Kind::Shift)
            shiftEnd = &e;
        else if (!e.reportLine.isEmpty())
            byLine.insert(e.reportLine, &e);
        if (!e.file.isEmpty())
            byFile.insert(e.file, &e);
    }

    // The journal's own row comes first when it has something to say.
    if (!check.journal.exists || check.journal.damagedLines > 0) {
        CheckRow row;
        row.kind = CheckRow::Journal;
        row.file = QFileInfo(check.journalPath).fileName();
        row.exists = check.journal.exists;
        if (!check.journal.exists)
            row.problems << QStringLiteral(
                "журнала смены нет: сверить файлы с записанными не с чем");
        else
            row.problems
                << QStringLiteral("в журнале испорчено строк: %1").arg(check.journal.damagedLines);
        check.rows << row;
    }

    CheckRow shiftRow;
    shiftRow.kind = CheckRow::Shift;
    shiftRow.file = shiftEnd ? shiftEnd->file : check.stem + QStringLiteral(".mp3");
    if (!shiftFilePath(shiftRow.file, check.stem)) {
        shiftRow.problems << outsideShift(shiftRow.file);
        shiftRow.insideShift = false;
    }
    if (shiftEnd && shiftEnd->durationSeconds >= 0)
        shiftRow.expectedSeconds = shiftEnd->durationSeconds;
    shiftRow.clockStart = check.info.start;
    const int shiftRowIndex = check.rows.size();
    check.rows << shiftRow;

    QSet<QString> claimed;
    QSet<QString> classFolders;
    for (const QString &line : lines) {
        CheckRow row;
        row.kind = CheckRow::Answer;
        row.reportLine = line;
        const ReportEntry entry = parseReportLine(line);
        const JournalRecord *end = byLine.value(line, nullptr);
        if (!entry.parsed && !end) {
            row.problems << QStringLiteral("строка отчёта не разбирается");
            check.rows << row;
            continue;
        }
        if (end) {
            row.file = end->file;
            if (!shiftFilePath(row.file, check.stem)) {
                row.problems << outsideShift(row.file);
                row.insideShift = false;
            }
            row.typedName = end->className + QStringLiteral(" / ") + end->name;
        } else {
            row.file = classFolderName(entry.className) + QLatin1Char('/') +
                       answerFileName(entry.name,
                                      QTime::fromString(entry.start, QStringLiteral("HH:mm:ss")),
                                      entry.extended);
            row.typedName = entry.className + QStringLiteral(" / ") + entry.name;
            end = byFile.value(row.file, nullptr);
        }
        row.clockStart =
            QTime::fromString(end ? end->start : entry.start, QStringLiteral("HH:mm:ss"));
        setAnswerSpan(row, end, entry, check.shiftStartedAt());
        if (entry.parsed) {
            row.expectedSeconds = entry.durationSeconds;
            if (entry.timedOut)
                row.notes << QStringLiteral("время ответа истекло");
        }
        claimed.insert(row.file);
        if (row.insideShift && row.file.contains(QLatin1Char('/')))
            classFolders.insert(row.file.section(QLatin1Char('/'), 0, 0));
        row.journalSha256 = end ? end->sha256 : QString();
        // The journal is matched once the file has been read, below.
        check.rows << row;
    }
    claimed.insert(shiftRow.file);
    addRestoredRows(check, claimed);
    const QString interrupted = check.stillRecording
                                    ? recordingGoesOnText()
                                    : QStringLiteral("запись прервана сбоем и не восстановлена");
    for (const JournalRecord &b : check.journal.unfinished)
        if (b.kind == JournalRecord::Kind::Shift && !shiftEnd)
            check.rows[shiftRowIndex].problems << interrupted;
    // Answers the journal knows under this shift that no report line names.
    for (const JournalRecord &e : check.journal.ends)
        if (e.kind != JournalRecord::Kind::Shift && shiftFilePath(e.file, check.stem) &&
            e.file.contains(QLatin1Char('/')))
            classFolders.insert(e.file.section(QLatin1Char('/'), 0, 0));

    // Files in the shift's class folders that no line names, written while
    // the shift ran: an answer whose line is missing.
    QDateTime from = check.info.parsed ? check.info.started() : QDateTime();
    QDateTime to;
    for (const QString &p : {folder + shiftRow.file, check.reportPath, check.journalPath}) {
        const QDateTime t = lastWritten(p);
        if (t.isValid() && (!to.isValid() || t > to))
            to = t;
    }
    to = to.addSecs(kShiftEndSlackSeconds);
    // A recording the journal saw begin and never end: the station stopped
    // while it ran, and nothing has saved it since.
    for (const JournalRecord &b : check.journal.unfinished) {
        if (claimed.contains(b.file))
            continue;
        claimed.insert(b.file);
        CheckRow row;
        row.kind = b.kind == JournalRecord::Kind::Shift ? CheckRow::Shift : CheckRow::ExtraFile;
        row.file = b.file;
        row.typedName = b.className + QStringLiteral(" / ") + b.name;
        row.problems << interrupted;
        if (!shiftFilePath(b.file, check.stem)) {
            row.problems << outsideShift(b.file);
            row.insideShift = false;
        }
        check.rows << row;
    }
    const QStringList extras = filesWithoutLine(check, classFolders, claimed, from, to);
    for (const QString &rel : extras) {
        CheckRow row;
        row.kind = CheckRow::ExtraFile;
        row.file = rel;
        row.problems << QStringLiteral("файл есть, а строки в отчёте о нём нет");
        check.rows << row;
    }

    int done = 0;
    const int total = check.rows.size();
    VoiceListener voices; // one detector for every file
    // The shift's row comes before the answers': its sound is heard first.
    ShiftWitness witness;
    witness.why = QStringLiteral("запись смены не читается");
    for (CheckRow &row : check.rows) {
        if (cancel && cancel->load()) {
            check.cancelled = true;
            break;
        }
        if (progress)
            progress(done, total);
        ++done;
        if (row.kind == CheckRow::Journal || row.file.isEmpty() || !row.insideShift)
            continue;
        if (QFileInfo(folder + row.file.section(QLatin1Char('/'), 0, 0)).isSymLink() &&
            row.file.contains(QLatin1Char('/'))) {
            row.problems << QStringLiteral("папка класса — ссылка на другую папку: записи в ней "
                                           "не читаются и не копируются");
            row.insideShift = false;
            continue;
        }
        const QStringList before = row.problems;
        row.problems.clear();
        LoudnessEnvelope heard;
        survey(row, folder + row.file, cancel, depth, &heard);
        if (row.kind == CheckRow::Shift)
            witness = witnessOf(row, std::move(heard));
        if (row.kind == CheckRow::ExtraFile) {
            row.problems.prepend(before.value(0));
            compareWithJournal(row, byFile.value(row.file, nullptr), false);
            continue;
        }
        row.problems = before + row.problems;
        if (row.kind == CheckRow::Restored) {
            compareWithJournal(row, restorationInto(check, row.file), true);
            compareLength(row);
            continue;
        }
        const JournalRecord *end =
            row.kind == CheckRow::Shift
                ? shiftEnd
                : byLine.value(row.reportLine, byFile.value(row.file, nullptr));
        compareWithJournal(row, end, check.journal.exists);
        if (depth == CheckDepth::Listing && end && end->lengthMs >= 0 && row.exists)
            row.decodedSeconds = double(end->lengthMs) / 1000.0;
        compareLength(row);
        judgeSpeech(row, end, folder + row.file, depth, voices);
        if (depth == CheckDepth::Contents)
            compareWithShift(row, heard, witness, check);
        row.notes.removeDuplicates();
    }
    if (!check.cancelled)
        markRestorable(check, shiftEnd);
    if (progress)
        progress(total, total);
    return check;
}

QString verdict(const CheckRow &row)
{
    return row.ok() ? QStringLiteral("OK") : row.problems.join(QStringLiteral("; "));
}

QString checkTable(const ShiftCheck &check)
{
    QStringList out;
    out << QStringLiteral(
        "Строка отчёта\tФайл\tДлина записи\tПо отчёту\tТишина\tSHA-256\tОтметки\tИтог");
    for (const CheckRow &row : check.rows) {
        QString what = row.reportLine;
        if (row.kind == CheckRow::Shift)
            what = QStringLiteral("Запись смены");
        else if (row.kind == CheckRow::ExtraFile)
            what = QStringLiteral("(нет строки)");
        else if (row.kind == CheckRow::Journal)
            what = QStringLiteral("Журнал смены");
        else if (row.kind == CheckRow::Restored)
            what = restoredRowTitle(row);
        QStringList cells;
        cells << what << row.file
              << (row.decodedSeconds >= 0 ? clockSpan(row.decodedSeconds) : QStringLiteral("—"))
              << (row.expectedSeconds >= 0 ? clockSpan(row.expectedSeconds) : QStringLiteral("—"))
              << (row.silences.isEmpty() ? QStringLiteral("—") : row.silences)
              << (row.sha256.isEmpty() ? QStringLiteral("—") : row.sha256)
              << (row.notes.isEmpty() ? QStringLiteral("—") : row.notes.join(QStringLiteral("; ")))
              << verdict(row);
        out << cells.join(QLatin1Char('\t'));
    }
    if (check.cancelled)
        out << QStringLiteral("Проверка прервана.");
    else if (check.stillRecording)
        out << QStringLiteral("Итог: смена ещё записывается, станция открыта. Сдавать её можно "
                              "после конца смены.");
    else if (check.allOk())
        out << QStringLiteral("Итог: все записи смены в порядке.");
    else {
        int bad = 0;
        for (const CheckRow &row : check.rows)
            bad += !row.ok();
        out << QStringLiteral("Итог: строк с замечаниями: %1 из %2.")
                   .arg(bad)
                   .arg(check.rows.size());
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace recording
