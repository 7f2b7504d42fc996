/*
 * Makes a new MP3 for one answer out of the shift's recording, or returns a Russian message saying
 * why it won't. restoreAnswer() runs the whole path: list the shift, rule out obstacles, index the
 * shift's MP3, confirm that the answer needs restoring and the stretch has sound, cut, then
 * journal the cut. The steps share one ShiftCheck and one Mp3Index, passed by const reference.
 * Their order matters, because later helpers dereference the shift row and index into the frames
 * without testing them again. Up to the cut nothing is written, so each refusal before it leaves
 * the disk as it was.
 */
#include "handover/answer_restore.h"

#include "handover/restorable_answers.h"
#include "handover/shift_check.h"
#include "handover/shift_cut.h"
#include "handover/shift_witness.h"
#include "listening/loudness_envelope.h"
#include "listening/level_reader.h"
#include "listening/silence_watch.h"
#include "records/disk_layout.h"
#include "records/mp3_cut.h"
#include "records/shift_journal.h"
#include "records/time_text.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace recording {

namespace {

const QString kRestoredSuffix = QStringLiteral("-ИЗ-ЗАПИСИ-СМЕНЫ");
// The cut is listened to this much at a time, until its first sound.
constexpr qint64 kListenChunk = 256 * 1024;

// Leaves done and alreadyThere false and file empty, which callers read as nothing written.
// restoredBefore() starts from such a result and then fills in the last two.
RestoreResult refused(const QString &message, const QString &detail = QString())
{
    RestoreResult r;
    r.message = message;
    r.detail = detail;
    return r;
}

// True when any frame of the stretch is above the silence watch's floor.
// Reads and decodes only until the first sound.
bool hasSound(const QString &path, const Mp3Index &index, FrameRange range)
{
    // The range must not be empty: its last index is exclusive, so the end is taken from frame
    // last - 1, which an empty range may not have.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Mp3Levels levels;
    const qint64 to = index.frames[range.last - 1].end;
    // Steps by bytes, not by frames, so one Mp3Levels takes all the chunks in order. A stretch of
    // 600,000 bytes is read as 262,144, 262,144 and 75,712; the min() keeps the last read from
    // running into frames past the range.
    for (qint64 at = index.frames[range.first].begin; at < to; at += kListenChunk) {
        if (!file.seek(at))
            return false;
        const AudioLevel level = levels.of(file.read(std::min(kListenChunk, to - at)),
                                           silenceBelowDb);
        // Strictly above the floor: a loudest frame exactly at silenceBelowDb still counts as
        // silence, and a chunk whose level is not known decides nothing.
        if (level.known && level.loudestFrameDb > silenceBelowDb)
            return true;
    }
    return false;
}

// The pointer returned points into check.journal.ends, so it is valid only while that ShiftCheck
// lives. For the Shift kind the row is ignored and the first shift record is taken.
const JournalRecord *endOf(const ShiftCheck &check, const CheckRow &row, JournalRecord::Kind kind)
{
    for (const JournalRecord &e : check.journal.ends)
        if (e.kind == kind && (kind == JournalRecord::Kind::Shift || e.reportLine == row.reportLine ||
                               (row.reportLine.isEmpty() && e.file == row.file)))
            return &e;
    return nullptr;
}

// Points into check.rows, with the same lifetime as the check. Null when no answer row has the
// number, which obstacle() turns into a message.
const CheckRow *answerNumbered(const ShiftCheck &check, int number)
{
    for (const CheckRow &row : check.rows)
        if (row.kind == CheckRow::Answer && row.number == number)
            return &row;
    return nullptr;
}

// What stands in the way of restoring `row`: an empty text when nothing.
QString obstacle(const ShiftCheck &check, const CheckRow *row, int number)
{
    // The order of the tests counts: the row is tested for null before the tests below read it. An
    // empty result promises the caller a non-null row, an existing shift row with a size above
    // zero, and a time span that spanInShift() can give. needsRestore(), restoredRecord() and
    // recordCut() rely on this and don't check again.
    if (check.stillRecording)
        return QStringLiteral("Смена ещё записывается. Восстановить ответ можно после конца "
                              "смены.");
    if (!row)
        return QStringLiteral("В отчёте смены нет ответа с номером %1. Проверьте номер по "
                              "таблице проверки.")
            .arg(number);
    if (!row->insideShift || row->file.isEmpty())
        return QStringLiteral("Путь к файлу ответа %1 не из этой смены: куда положить "
                              "восстановленный файл, неизвестно.")
            .arg(number);
    if (!check.journal.exists)
        return QStringLiteral("Журнала смены нет: восстановленный ответ некуда записать, и "
                              "проверка его не узнает. Сообщите об этом ответственному за "
                              "экзамен.");
    const CheckRow *shift = check.shiftRow();
    if (!shift || !shift->exists || shift->size <= 0 || !shift->insideShift)
        return QStringLiteral("Записи смены нет: восстановить ответ не из чего.");
    // Asked before the span is worked out: with two conflicting times spanInShift() might still
    // give one, and the wrong minutes would be cut.
    if (row->timesDisagree())
        return QStringLiteral("Время ответа %1 в журнале и в отчёте расходится: какие минуты "
                              "вырезать из записи смены, должен решить человек. Сообщите об "
                              "этом ответственному за экзамен.")
            .arg(number);
    double from = 0, to = 0;
    if (!spanInShift(check, *row, &from, &to))
        return QStringLiteral("Время ответа %1 по часам неизвестно: ни журнал, ни отчёт его не "
                              "дают, и вырезать его из записи смены нельзя.")
            .arg(number);
    return {};
}

// True when the answer's file should be restored: it lost sound, as the
// check finds it or by its loudness against the shift's over the answer's
// time (of which only that stretch is decoded), holds other sound than the
// shift's recording, or changed since it was recorded.
bool needsRestore(const ShiftCheck &check, const CheckRow &row, const QString &shiftPath,
                  const Mp3Index &index)
{
    // Goes from cheap to costly: flags already in the row, then the answer's own file, then its
    // hash, and the shift's sound last. fileLostSound() also fills the answer's envelope, which
    // the comparison at the end needs.
    LoudnessEnvelope answer;
    if (row.lostSound || row.soundInDoubt ||
        fileLostSound(row, check.recordingsFolder, &answer))
        return true;
    const QString answerPath = check.recordingsFolder + row.file;
    // An answer with no hash in the journal can't be shown to have changed, so it goes on to the
    // loudness comparison instead of being restored for that alone.
    if (!row.journalSha256.isEmpty() &&
        sha256OfFile(answerPath).compare(row.journalSha256, Qt::CaseInsensitive) != 0)
        return true;
    double from = 0, to = 0;
    spanInShift(check, row, &from, &to);
    const double margin = witnessSearchSeconds + 1;
    // The stretch is wider than the answer by the witness's search distance and one second more on
    // each side, so that a match shifted by that distance still falls inside the decoded part.
    const FrameRange range = framesOver(index, from - margin, to + margin);
    ShiftWitness shift;
    shift.envelope = envelopeOfFrames(shiftPath, index, range);
    shift.heard = !shift.envelope.db.empty();
    // The envelope starts in the middle of the shift, so its own start time goes along with it;
    // without that, the answer would be compared as if the stretch began at the shift's first
    // second.
    shift.startsAt = range.empty() ? 0 : index.startOf(range.first);
    // The verdict is written into a copy, as the check's own row is const here and is used again
    // for the cut and the record.
    CheckRow compared = row;
    compareWithShift(compared, answer, shift, check);
    return compared.lostSound || compared.soundInDoubt;
}

// The "restored" record of the cut, before the restored file's facts.
JournalRecord restoredRecord(const ShiftCheck &check, const CheckRow &row, const Mp3Index &index,
                             FrameRange range)
{
    JournalRecord r;
    r.event = JournalRecord::Event::Restored;
    r.kind = JournalRecord::Kind::Answer;
    const ReportEntry entry = parseReportLine(row.reportLine);
    const JournalRecord *end = endOf(check, row, JournalRecord::Kind::Answer);
    // The journal's end record is preferred for class, name and the extended mark; the parsed
    // report line stands in when there is no such record.
    r.number = row.number;
    r.className = end ? end->className : entry.className;
    r.name = end ? end->name : entry.name;
    r.extended = end ? end->extended : entry.extended;
    // Date, start and stop are the answer's clock time, without the margins. The span in
    // milliseconds below is what was really cut, margins included, measured on the shift's
    // recording: a first frame starting at 595.0 s gives 595000.
    r.date = row.spanFrom.date().toString(Qt::ISODate);
    r.start = clockText(row.spanFrom.time());
    r.stop = clockText(row.spanTo.time());
    r.restores = row.file;
    r.reportLine = row.reportLine;
    r.source = check.shiftRow()->file;
    // The hash comes from the same index as the frames, so the record names the very content that
    // the positions were worked out on.
    r.sourceSha256 = index.sha256;
    r.spanFromMs = qRound64(index.startOf(range.first) * 1000);
    r.spanToMs = qRound64(index.frames[range.last - 1].endSeconds * 1000);
    return r;
}

// Cuts `range` into the restored file beside the answer's: its path
// relative to the recordings folder, or an error.
Mp3Cut cutBeside(const ShiftCheck &check, const CheckRow &row, const Mp3Index &index,
                 FrameRange range, QString *relative)
{
    const QString folder = row.file.contains(QLatin1Char('/'))
                               ? row.file.section(QLatin1Char('/'), 0, -2)
                               : QString();
    // The path is handed out before the cut is tried, so cutFailed() can name the file even when
    // nothing was made. For "a/b.mp3" the folder is "a"; for a plain "b.mp3" it is empty and no
    // slash is put in front.
    const QString name = restoredFileName(row.file.section(QLatin1Char('/'), -1));
    *relative = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
    return cutFromShift(check, index, range, folder, name);
}

bool cancelled(const std::atomic_bool *cancel)
{
    // A null pointer means that the caller offers no way to cancel.
    return cancel && cancel->load();
}

RestoreResult cancelledRestore()
{
    // The text promises that no file was made, so this may be returned only before cutBeside() is
    // called.
    return refused(QStringLiteral("Восстановление ответа отменено: новый файл не создан."));
}

// What stands at the restored file's name, which the journal does not
// know as a restored file: plain Russian, with what to do.
QString takenNameText(const QString &path)
{
    struct stat st {};
    // lstat looks at the name itself, not at what a link leads to, so a link with a missing target
    // is still reported as a link.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("Имя восстановленного файла занято, но что под ним, не прочитать. "
                              "Сообщите об этом ответственному за экзамен.");
    if (S_ISREG(st.st_mode))
        return QStringLiteral("Восстановленный файл уже есть, но в журнале смены о нём записи "
                              "нет: чей он, неизвестно. Он не перезаписывается; сообщите об "
                              "этом ответственному за экзамен.");
    // Each text carries its own pronoun, since the sentence goes on with "не трогается" and the
    // Russian nouns differ in gender.
    const QString what = S_ISLNK(st.st_mode)  ? QStringLiteral("ссылка. Она")
                         : S_ISDIR(st.st_mode) ? QStringLiteral("папка. Она")
                                               : QStringLiteral("не файл записи, а особый файл. Он");
    return QStringLiteral("На месте восстановленного файла — %1 не трогается, и ответ не "
                          "восстановлен: сообщите об этом ответственному за экзамен.")
        .arg(what);
}

RestoreResult cutFailed(const ShiftCheck &check, const Mp3Cut &cut, const QString &relative)
{
    // A taken name is told apart from other errors, because freeing space or trying again would
    // not help there.
    if (cut.error == EEXIST)
        return refused(takenNameText(check.recordingsFolder + relative), relative);
    return refused(QStringLiteral("Восстановленный файл не записан: %1. Освободите место "
                                  "или проверьте диск и повторите.")
                       .arg(QString::fromLocal8Bit(std::strerror(cut.error))),
                   relative);
}

// The answer was restored before, by the journal: its file is there, or
// the journal names a file that is gone.
RestoreResult restoredBefore(const ShiftCheck &check, const QString &relative)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(check.recordingsFolder + relative).constData(), &st) != 0)
        return refused(QStringLiteral("По журналу смены ответ уже восстанавливали, но "
                                      "восстановленного файла нет. Сообщите об этом "
                                      "ответственному за экзамен."),
                       relative);
    RestoreResult r = refused(QStringLiteral("Восстановленный файл уже есть: ответ уже "
                                             "восстанавливали. Он не перезаписывается."),
                              relative);
    // done stays false: the file exists, but this call did not make it.
    r.alreadyThere = true;
    r.file = relative;
    return r;
}

// The cut made: its facts into the journal's "restored" record, and what
// the operator is told, including what of the answer's time the shift's
// recording did not have.
RestoreResult recordCut(const ShiftCheck &check, const CheckRow &row, const Mp3Index &index,
                        FrameRange range, const QString &path, const QString &relative)
{
    const JournalRecord record = restoredRecord(check, row, index, range);
    // When the journal can't be written the cut file stays on the disk, and the message says so.
    // Only the message is replaced; the other fields are kept as journalShiftCut() set them.
    RestoreResult r = journalShiftCut(check, record, path, relative);
    if (!r.done) {
        r.message = QStringLiteral("Ответ вырезан из записи смены, но в журнал смены это не "
                                   "записано: проверка его не узнает. Проверьте диск и сообщите "
                                   "ответственному за экзамен.");
        return r;
    }
    double from = 0, to = 0;
    spanInShift(check, row, &from, &to);
    // Compares the answer's own time, without margins, with the span cut, so a margin that falls
    // off the start or end of the recording is not reported as a loss.
    const QString missing =
        missingOfSpan(from, to, record.spanFromMs / 1000.0, record.spanToMs / 1000.0);
    r.message = missing.isEmpty()
                    ? QStringLiteral("Ответ %1 восстановлен из записи смены.").arg(row.number)
                    : QStringLiteral("Ответ %1 восстановлен из записи смены не весь: в ней нет "
                                     "части его времени. Сообщите об этом ответственному за "
                                     "экзамен.")
                          .arg(row.number);
    const QFileInfo original(check.recordingsFolder + row.file);
    // exists() follows links and is false for one whose target is gone, so isSymLink() is asked
    // too.
    r.message += original.exists() || original.isSymLink()
                     ? QStringLiteral(" Исходный файл ответа не изменён.")
                     : QStringLiteral(" Исходного файла ответа нет.");
    if (!missing.isEmpty())
        r.detail = missing.section(QStringLiteral(": "), 1) + QStringLiteral(" от начала ответа. ") +
                   r.detail;
    return r;
}

} // namespace

QString restoredFileName(const QString &answerFileName)
{
    QString base = answerFileName;
    // Only a lower-case ".mp3" is taken off; a name ending in ".MP3" keeps it in front of the
    // suffix.
    if (base.endsWith(QStringLiteral(".mp3")))
        base.chop(4);
    const QString tail = kRestoredSuffix + QStringLiteral(".mp3");
    // Name limits count bytes, not letters. The tail takes 33: 13 Cyrillic letters of two bytes
    // each, three hyphens and ".mp3". A long answer name is shortened to what remains, so the
    // suffix and extension are kept whole.
    return fitUtf8(base, maxNameBytes - tail.toUtf8().size()) + tail;
}

RestoreResult restoreAnswer(const QString &reportPath, int number, const std::atomic_bool *cancel)
{
    const ShiftCheck check = checkShift(reportPath, {}, cancel, CheckDepth::Listing);
    // The check was given the same flag and may have stopped early, so its rows are not looked at
    // once the flag is set.
    if (cancelled(cancel))
        return cancelledRestore();
    const CheckRow *row = answerNumbered(check, number);
    // Comes before obstacle(), so an answer already restored gets that reply even if, say, the
    // shift's recording is gone by now.
    if (row && !row->restoredFile.isEmpty())
        return restoredBefore(check, row->restoredFile);
    const QString why = obstacle(check, row, number);
    if (!why.isEmpty())
        return refused(why, row ? row->reportLine : QString());
    const QString shiftPath = check.recordingsFolder + check.shiftRow()->file;
    const Mp3Index index = indexMp3File(shiftPath);
    if (cancelled(cancel))
        return cancelledRestore();
    // hasSound() and restoredRecord() index into the frames, so an index without frames must stop
    // here.
    if (!index.readable || index.frames.empty())
        return refused(QStringLiteral("Запись смены не читается как MP3: восстановить ответ не "
                                      "из чего."),
                       check.shiftRow()->file);
    const JournalRecord *shiftEnd = endOf(check, *row, JournalRecord::Kind::Shift);
    // Skipped when the journal has no end record for the shift or the record has no hash.
    if (shiftEnd && !shiftEnd->sha256.isEmpty() && shiftEnd->sha256 != index.sha256)
        return refused(QStringLiteral("Запись смены изменена после записи: вырезать из неё ответ "
                                      "нельзя. Сообщите об этом ответственному за экзамен."),
                       check.shiftRow()->file);
    // Clock times are turned into positions in the recording, which holds only if the recording
    // ran as long as the clock did.
    const QString drift = shiftLengthAgainstClock(index.seconds, shiftClockSeconds(check));
    if (!drift.isEmpty())
        return refused(QStringLiteral("Запись смены не такой длины, как смена шла по часам: в ней "
                                      "пропало или прибавилось время, и минуты ответа в ней не "
                                      "там, где их время по часам. Вырезать ответ нельзя; сообщите "
                                      "об этом ответственному за экзамен."),
                       drift);
    if (!needsRestore(check, *row, shiftPath, index))
        return refused(QStringLiteral("Запись ответа %1 в порядке: восстанавливать её не нужно.")
                           .arg(number));
    double from = 0, to = 0;
    spanInShift(check, *row, &from, &to);
    const FrameRange range =
        framesOver(index, from - restoreMarginSeconds, to + restoreMarginSeconds);
    // With the 5 s margin the range can hold frames though none belong to the answer: one that
    // ended 2 s before the recording began has to = -2, and the range asked for still reaches 3 s.
    // The test of `to` refuses that case.
    if (range.empty() || to <= 0)
        return refused(QStringLiteral("В записи смены нет времени этого ответа: она кончилась "
                                      "раньше или началась позже."),
                       QStringLiteral("%1–%2").arg(clockSpan(from), clockSpan(to)));
    if (!hasSound(shiftPath, index, range))
        return refused(QStringLiteral("В записи смены за время этого ответа тоже тишина: "
                                      "восстанавливать нечего."));
    // The last look at the flag. From here the cut is followed by its journal record without a
    // stop, so cancelling can't leave a restored file that the journal doesn't know.
    if (cancelled(cancel))
        return cancelledRestore();
    QString relative;
    const Mp3Cut cut = cutBeside(check, *row, index, range, &relative);
    if (!cut.ok)
        return cutFailed(check, cut, relative);
    return recordCut(check, *row, index, range, cut.path, relative);
}

} // namespace recording
