/*
 * Turns the file behind a check row into findings on that row: problems, notes and flags such as
 * lostSound and soundInDoubt. judge() sends the file through survey(), which takes hash, length
 * and silences from one read, then hands the row to comparisons chosen by its kind. The shift's
 * row leaves its sound in m_witness, so it has to be judged before the answers that are held
 * against it. fileLostSound() and sha256OfFile() do parts of the same work without a FileJudge.
 */
#include "handover/file_judgement.h"

#include "handover/restorable_answers.h"
#include "handover/speech_check.h"
#include "listening/mp3_survey.h"
#include "records/saved_recording.h"
#include "records/sha256.h"

#include <QFileInfo>

#include <cmath>

namespace recording {

namespace {

// Decoded length and the duration counted by the window's clock may differ
// by the second the clock rounds away and the capture's start-up.
constexpr double kLengthTolerance = 2.0;

// Gives times by the clock when the start is known, otherwise offsets alone. The clock start is
// cut to whole seconds and the end rounded: with a start of 10:00:00, silence from 12.7 to 15.6 s
// reads 10:00:12–10:00:16.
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

// What the folder says of the file: false when there is nothing to read.
bool surveyListing(CheckRow &row, const QString &path)
{
    QFileInfo info(path);
    // exists() follows links and is false for a dangling one; the second test keeps such a link
    // from being reported as a missing file.
    row.exists = info.exists() || info.isSymLink();
    if (!row.exists) {
        row.problems << QStringLiteral("файла записи нет");
        row.lostSound = true;
        return false;
    }
    if (info.isSymLink() || !info.isFile()) {
        row.problems << QStringLiteral("на месте файла ссылка или папка");
        return false;
    }
    row.size = info.size();
    if (row.size == 0) {
        row.problems << QStringLiteral("файл пуст");
        row.lostSound = true;
        return false;
    }
    return true;
}

// The silences the survey found, on the row.
void noteSilences(CheckRow &row, const Mp3Survey &mp3)
{
    row.silences = silencesText(mp3.silences, row.clockStart);
    if (!mp3.silences.isEmpty())
        row.listenFrom = mp3.silences[0].from;
    row.quiet = mp3.silences;
    if (mp3.silences.isEmpty())
        return;
    row.lostSound = true;
    // A single stretch that begins in the first second and ends in the last one means a wholly
    // silent file: in 60 s, 0.4 to 59.3 does, 1.2 to 60 does not.
    const bool allSilent = mp3.silences.size() == 1 && mp3.silences[0].from < 1.0 &&
                           mp3.silences[0].to > mp3.seconds - 1.0;
    row.problems << (allSilent ? QStringLiteral("в записи нет звука")
                               : QStringLiteral("в записи тишина: ") + row.silences);
}

// Reads the file once, to its hash and its sound.
void survey(CheckRow &row, const QString &path, const std::atomic_bool *cancel, CheckDepth depth,
            LoudnessEnvelope *heard = nullptr)
{
    // At Listing depth the row gets existence and size but no hash, and compareWithJournal() skips
    // an empty hash.
    if (!surveyListing(row, path) || depth == CheckDepth::Listing)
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
    // -1 stands for an unknown length, which compareLength() leaves unjudged.
    row.decodedSeconds = facts.lengthMs >= 0 ? double(facts.lengthMs) / 1000.0 : -1;
    noteSilences(row, mp3);
}

// Without an end record the row gets a problem only if there is a journal and the row is not
// already marked as interrupted. With one, its notes are added even when the file is gone; size
// and hash are compared only for a file that was found.
void compareWithJournal(CheckRow &row, const JournalRecord *end, bool journalExists)
{
    if (!end) {
        if (journalExists && !row.problems.contains(interruptedText()))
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
    // A negative size in the record means none is known, so it proves no change.
    const bool sizeDiffers = end->size >= 0 && end->size != row.size;
    const bool hashDiffers = !row.sha256.isEmpty() && !end->sha256.isEmpty() &&
                             end->sha256.compare(row.sha256, Qt::CaseInsensitive) != 0;
    if (sizeDiffers || hashDiffers) {
        row.problems << QStringLiteral("изменён после записи");
        row.soundInDoubt = true;
    }
}

// Too short costs sound, too long is only a mismatch. For 60 s expected, 57.9 sets lostSound and
// adds the problem, 58 and 62 pass, and 62.5 adds the problem alone.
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

} // namespace

FileJudge::FileJudge(ShiftCheck &check, const JournalIndex &index, const std::atomic_bool *cancel)
    : m_check(check), m_index(index), m_cancel(cancel)
{
    // Holds until the shift's row is judged, and stays if that row's file is never surveyed.
    m_witness.why = QStringLiteral("запись смены не читается");
}

bool FileJudge::classFolderReadable(CheckRow &row) const
{
    // For a file directly in the recordings folder the first section is the file name itself,
    // hence the test for a slash: only a real parent folder is judged here.
    if (QFileInfo(m_check.recordingsFolder + row.file.section(QLatin1Char('/'), 0, 0))
            .isSymLink() &&
        row.file.contains(QLatin1Char('/'))) {
        row.problems << QStringLiteral("папка класса — ссылка на другую папку: записи в ней "
                                       "не читаются и не копируются");
        row.insideShift = false;
        return false;
    }
    return true;
}

void FileJudge::judge(CheckRow &row)
{
    if (row.kind == CheckRow::Journal || row.file.isEmpty() || !row.insideShift)
        return;
    if (!classFolderReadable(row))
        return;
    // The problems found before the file was read stay first.
    const QStringList before = row.problems;
    row.problems.clear();
    LoudnessEnvelope heard;
    survey(row, m_check.recordingsFolder + row.file, m_cancel, m_check.depth, &heard);
    if (row.kind == CheckRow::Shift)
        m_witness = witnessOf(row, std::move(heard), shiftClockSeconds(m_check));
    if (row.kind == CheckRow::ExtraFile) {
        row.problems.prepend(before.value(0));
        compareWithJournal(row, m_index.byFile.value(row.file, nullptr), false);
        return;
    }
    // The earlier problems must be back before compareWithJournal(), which looks among them for
    // the interruption text.
    row.problems = before + row.problems;
    if (row.kind == CheckRow::Restored || row.kind == CheckRow::UnrecordedVoice) {
        compareWithJournal(row, restorationInto(m_check, row.file), true);
        compareLength(row);
        return;
    }
    judgeAgainstRecords(row, heard);
}

// The shift's and the answers' rows: against the journal's "end" record,
// the length the report gives, their speech and the shift's recording.
void FileJudge::judgeAgainstRecords(CheckRow &row, const LoudnessEnvelope &heard)
{
    // The report line is the closer key; the file name serves when no record is found under it.
    const JournalRecord *end =
        row.kind == CheckRow::Shift
            ? m_index.shiftEnd
            : m_index.byLine.value(row.reportLine, m_index.byFile.value(row.file, nullptr));
    compareWithJournal(row, end, m_check.journal.exists);
    const CheckDepth depth = m_check.depth;
    // Nothing was decoded at this depth, so the journal's length stands in: 61500 ms becomes 61.5
    // s for compareLength().
    if (depth == CheckDepth::Listing && end && end->lengthMs >= 0 && row.exists)
        row.decodedSeconds = double(end->lengthMs) / 1000.0;
    compareLength(row);
    judgeSpeech(row, end, m_check.recordingsFolder + row.file, depth, m_voices);
    if (depth == CheckDepth::Contents)
        compareWithShift(row, heard, m_witness, m_check);
    row.notes.removeDuplicates();
}

// Judges by sound and length alone, on a fresh row that carries over just the expected length, so
// neither the journal nor earlier findings sway the answer. The caller's row is left unchanged.
bool fileLostSound(const CheckRow &row, const QString &recordingsFolder, LoudnessEnvelope *heard)
{
    CheckRow read;
    read.expectedSeconds = row.expectedSeconds;
    survey(read, recordingsFolder + row.file, nullptr, CheckDepth::Contents, heard);
    compareLength(read);
    return read.lostSound;
}

// A null `cancel` means the read cannot be stopped from outside.
QString sha256OfFile(const QString &path, const std::atomic_bool *cancel)
{
    return hashFile(path, [cancel](const char *, qint64) { return !(cancel && cancel->load()); })
        .sha256;
}

} // namespace recording
