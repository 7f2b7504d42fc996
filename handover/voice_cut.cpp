/*
 * Cuts a stretch of voice that belongs to no recorded answer out of the shift's recording, into a
 * file of its own. A check of the shift supplies the stretch's row; the recording is then indexed,
 * compared with the hash in the journal, and the stretch's clock times are turned into a range of
 * MP3 frames. The file is written before its journal record, so a failure between the two leaves a
 * cut the journal does not name. Refusals come back as a result with a message for the operator.
 */
#include "handover/voice_cut.h"

#include "handover/noticed_rows.h"
#include "handover/restorable_answers.h"
#include "handover/shift_check.h"
#include "handover/shift_cut.h"
#include "records/mp3_cut.h"
#include "records/shift_journal.h"
#include "records/time_text.h"

#include <cerrno>
#include <cstring>

namespace recording {

namespace {

RestoreResult refusedCut(const QString &message, const QString &detail = QString())
{
    RestoreResult r;
    r.message = message;
    r.detail = detail;
    return r;
}

// Only the time of day is compared, and the first match wins. The pointer leads into `check.rows`,
// so it is valid only while that check lives unchanged.
const CheckRow *voiceRowFrom(const ShiftCheck &check, const QTime &from)
{
    for (const CheckRow &row : check.rows)
        if (row.kind == CheckRow::UnrecordedVoice && row.spanFrom.time() == from)
            return &row;
    return nullptr;
}

// What stands in the way of the cut: an empty text when nothing.
QString voiceObstacle(const ShiftCheck &check, const CheckRow *row, const QString &from)
{
    if (check.stillRecording)
        return QStringLiteral("Смена ещё записывается. Вырезать голос можно после конца смены.");
    if (!row)
        return QStringLiteral("В журнале смены нет голоса без записи ответа с %1. Проверьте время "
                              "по таблице проверки.")
            .arg(from);
    const CheckRow *shift = check.shiftRow();
    if (!shift || !shift->exists || shift->size <= 0 || !shift->insideShift)
        return QStringLiteral("Записи смены нет: вырезать голос не из чего.");
    // An empty text also tells the caller that neither `row` nor `check.shiftRow()` is null;
    // cutUnrecordedVoice dereferences both without testing them again.
    return {};
}

// `start` and `stop` keep the stretch's own clock times, while the span in milliseconds describes
// the frames cut, margins included. The range must not be empty: `last` is one past the final
// frame, so for frames 100 to 149 it is 150 and the end is read from frame 149.
JournalRecord voiceCutRecord(const ShiftCheck &check, const CheckRow &row, const Mp3Index &index,
                             FrameRange range)
{
    JournalRecord r;
    r.event = JournalRecord::Event::Restored;
    r.kind = JournalRecord::Kind::Shift;
    r.shift = check.journal.shiftBegin.shift;
    r.stream = check.journal.shiftBegin.stream;
    r.room = check.journal.shiftBegin.room;
    r.date = row.spanFrom.date().toString(Qt::ISODate);
    r.start = clockText(row.spanFrom.time());
    r.stop = clockText(row.spanTo.time());
    r.source = check.shiftRow()->file;
    r.sourceSha256 = index.sha256;
    r.spanFromMs = qRound64(index.startOf(range.first) * 1000);
    r.spanToMs = qRound64(index.frames[range.last - 1].endSeconds * 1000);
    return r;
}

} // namespace

RestoreResult cutUnrecordedVoice(const QString &reportPath, const QString &from)
{
    const ShiftCheck check = checkShift(reportPath, {}, nullptr, CheckDepth::Listing);
    const CheckRow *row = voiceRowFrom(check, QTime::fromString(from, QStringLiteral("HH:mm:ss")));
    // Tested before the obstacles, so a repeated request is told of the existing file even when
    // the shift's recording has since gone.
    if (row && !row->file.isEmpty()) {
        RestoreResult r = refusedCut(QStringLiteral("Этот голос уже вырезан из записи смены. "
                                                    "Файл не перезаписывается."),
                                     row->file);
        r.alreadyThere = true;
        r.file = row->file;
        return r;
    }
    const QString why = voiceObstacle(check, row, from);
    if (!why.isEmpty())
        return refusedCut(why);
    const QString shiftPath = check.recordingsFolder + check.shiftRow()->file;
    const Mp3Index index = indexMp3File(shiftPath);
    if (!index.readable || index.frames.empty())
        return refusedCut(QStringLiteral("Запись смены не читается как MP3: вырезать голос не "
                                         "из чего."),
                          check.shiftRow()->file);
    // When the journal holds several end records of the shift's kind, the last one counts. With no
    // such record, or one without a hash, there is nothing to compare and the cut goes ahead.
    const JournalRecord *shiftEnd = nullptr;
    for (const JournalRecord &e : check.journal.ends)
        if (e.kind == JournalRecord::Kind::Shift)
            shiftEnd = &e;
    if (shiftEnd && !shiftEnd->sha256.isEmpty() && shiftEnd->sha256 != index.sha256)
        return refusedCut(QStringLiteral("Запись смены изменена после записи: вырезать из неё "
                                         "голос нельзя. Сообщите об этом ответственному за "
                                         "экзамен."),
                          check.shiftRow()->file);
    double fromS = 0, toS = 0;
    const FrameRange range =
        spanInShift(check, *row, &fromS, &toS)
            ? framesOver(index, fromS - restoreMarginSeconds, toS + restoreMarginSeconds)
            : FrameRange();
    // The margin alone can reach into the recording when the stretch itself ended before it began:
    // with 5 s on either side, a stretch from -10 to -2 s asks for -15 to 3 s and may get frames,
    // none of them from the stretch. The test on `toS` refuses that case.
    if (range.empty() || toS <= 0)
        return refusedCut(QStringLiteral("В записи смены нет этого времени: она кончилась раньше "
                                         "или началась позже."));
    const QString name = unrecordedVoiceFileName(row->spanFrom.time());
    // The name comes from the stretch's start alone, so an existing file of that name is reported
    // as EEXIST and gets its own message below.
    const Mp3Cut cut = cutFromShift(check, index, range, QString(), name);
    if (!cut.ok)
        return refusedCut(cut.error == EEXIST
                              ? QStringLiteral("Файл с таким именем уже есть: он не "
                                               "перезаписывается.")
                              : QStringLiteral("Файл не записан: %1. Освободите место или "
                                               "проверьте диск и повторите.")
                                    .arg(QString::fromLocal8Bit(std::strerror(cut.error))),
                          name);
    RestoreResult r =
        journalShiftCut(check, voiceCutRecord(check, *row, index, range), cut.path, name);
    // The cut file stays on disk here; only the message changes, so that the operator learns the
    // journal lacks it.
    if (!r.done) {
        r.message = QStringLiteral("Голос вырезан из записи смены, но в журнал смены это не "
                                   "записано: проверка его не узнает. Проверьте диск и сообщите "
                                   "ответственному за экзамен.");
        return r;
    }
    r.message = QStringLiteral("Голос без записи ответа с %1 вырезан из записи смены в отдельный "
                               "файл. Запись смены не изменена.")
                    .arg(from);
    return r;
}

} // namespace recording
