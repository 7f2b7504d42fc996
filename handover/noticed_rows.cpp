/*
 * Turns the journal's records of what happened during a recording into text for the check: places
 * to listen to on rows already there, rows for voice outside an answer, and lines for the sheet.
 * noticedIn() gathers, closes and sorts the records of one recording; noticedWords(), toldWords()
 * and noticedWhen() then word each of them. addUnrecordedVoiceRows() has to run before
 * markVoiceCuttable(), which works on the rows it adds, and before addRestoredRows() with the same
 * set, which would otherwise claim the voice cuts for itself.
 */
#include "handover/noticed_rows.h"

#include "handover/restorable_answers.h"
#include "records/disk_layout.h"
#include "records/noticed_events.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace recording {

namespace {

// Records of this event get rows in addUnrecordedVoiceRows(), so markRowsToListen() leaves them
// out.
const QString kUnrecordedVoice = QStringLiteral("unrecorded_voice");
// The pattern in isUnrecordedVoiceFileName() spells this prefix out again, so the two have to
// change together.
const QString kVoiceFilePrefix = QStringLiteral("ГОЛОС-БЕЗ-ЗАПИСИ-ОТВЕТА-");

// Words for a stretch or a moment, by the event that tells it whole (the
// closing one for a stretch); what the station then told the operator.
struct Words {
    const char *what;
    const char *told;
};

const QHash<QString, Words> &wordsByEvent()
{
    // An opening event needs no entry, as wordsOf() looks it up under its closing. An event
    // missing here has empty words, and both the rows and the sheet pass over it.
    static const QHash<QString, Words> words{
        {QStringLiteral("input_unmuted"),
         {"микрофон был выключен",
          "станция предупредила, что звук микрофона отключён, и попросила включить его"}},
        {QStringLiteral("input_volume_back"),
         {"громкость микрофона была почти на нуле",
          "станция предупредила, что громкость убавлена, и попросила прибавить её"}},
        {QStringLiteral("input_plugged"),
         {"микрофон был отсоединён от гнезда",
          "станция предупредила, что микрофон отсоединён, и попросила подключить его"}},
        {QStringLiteral("input_switched_back"),
         {"запись шла с другого устройства, а не с микрофона",
          "станция предупредила, что запись перешла на другое устройство, и попросила "
          "вернуть микрофон"}},
        {QStringLiteral("input_back"),
         {"микрофон был отключён от компьютера",
          "станция предупредила, что микрофон пропал, и попросила подключить его"}},
        {QStringLiteral("server_back"),
         {"звуковая система компьютера не отвечала",
          "станция предупредила, что запись, скорее всего, прервалась"}},
        {QStringLiteral("silence_ended"),
         {"в записи была тишина",
          "через 16,5 с тишины станция предупредила, что микрофон не слышно"}},
        {QStringLiteral("no_voice_ended"),
         {"в записи был звук, но не было слышно речи",
          "через минуту без речи станция предупредила, что микрофон не слышит голоса"}},
        {QStringLiteral("capture_ended"),
         {"запись остановилась сама", "станция сообщила, что запись остановилась"}},
        {QStringLiteral("writer_killed"),
         {"запись оборвалась при остановке: программа записи не закончила файл вовремя",
          "в сообщении о конце записи станция сказала, что запись оборвана"}},
        {QStringLiteral("window_stalled"),
         {"окно станции не отвечало", "ничего: окно в это время не отвечало"}},
        {kUnrecordedVoice,
         {"в комнате звучала речь, а запись ответа не шла",
          "станция напомнила, что запись ответа не включена, и предложила начать её"}},
    };
    return words;
}

// The words of a record: an opening's are its closing's.
const Words *wordsOf(const JournalRecord &r)
{
    const QString closing = closingEventOf(r.noticed);
    const auto it = wordsByEvent().constFind(closing.isEmpty() ? r.noticed : closing);
    // The pointer leads into the static table and so stays valid; null means that there are no
    // words for the event.
    return it == wordsByEvent().constEnd() ? nullptr : &*it;
}

QTime clockOf(const QString &text)
{
    // Only "HH:mm:ss" is read, anything else gives an invalid time. clockAt() is the one that also
    // takes a stop written with dashes.
    return QTime::fromString(text, QStringLiteral("HH:mm:ss"));
}

// Seconds into the recording: the record's own offset, else its clock time
// against the recording's start (the next day when before it).
double secondsInto(qint64 ms, const QString &clock, const QTime &clockStart)
{
    if (ms >= 0)
        return ms / 1000.0;
    const QTime t = clockOf(clock);
    // -1 stands for "not known": callers test for less than zero and then leave out the part in
    // brackets.
    if (!t.isValid() || !clockStart.isValid())
        return -1;
    // In a recording started at 23:59:50, the clock time 00:00:10 gives -86380 here, and the 86400
    // seconds of a day make it 20.
    int s = clockStart.secsTo(t);
    return s < 0 ? s + 24 * 3600 : s;
}

const JournalRecord *endRecordOf(const ShiftCheck &check, const QString &file)
{
    // The first match counts. The pointer leads into check.journal.ends, so it holds only while
    // that list is not changed.
    for (const JournalRecord &e : check.journal.ends)
        if (e.file == file)
            return &e;
    return nullptr;
}

// The stretch of voice's time by the clock, as the station gave it, on the
// shift's day or the next; from its offset where the clock time is missing.
QDateTime voiceClock(const ShiftCheck &check, qint64 ms, const QString &clock)
{
    const QDateTime start = check.shiftStartedAt();
    const QTime t = clockOf(clock);
    // Here the clock time goes before the offset, the other way round from secondsInto(). Without
    // a shift start neither can be placed on a day.
    if (!start.isValid() || (!t.isValid() && ms < 0))
        return {};
    if (!t.isValid())
        return start.addMSecs(ms);
    // In a shift started at 22:00:00, a clock time of 01:14:32 falls before the start and so moves
    // to the next day.
    QDateTime at(start.date(), t);
    return at < start ? at.addDays(1) : at;
}

} // namespace

QList<JournalRecord> noticedIn(const ShiftCheck &check, const QString &file)
{
    QList<JournalRecord> all;
    for (const JournalRecord &r : check.journal.noticed)
        if (r.file == file)
            all << r;
    const JournalRecord *end = endRecordOf(check, file);
    QDateTime stop = end ? clockAt(end->date, end->stop) : QDateTime();
    // The "end" record has one date, taken as that of the start: a recording from 23:50:00 to
    // 00:10:00 stops on the day after it.
    if (stop.isValid() && stop < clockAt(end->date, end->start))
        stop = stop.addDays(1);
    // The length in milliseconds is preferred, as the duration holds whole seconds only; -1 means
    // that the recording has no "end" record.
    const qint64 stopMs = !end                 ? -1
                          : end->lengthMs >= 0 ? end->lengthMs
                                               : qint64(end->durationSeconds) * 1000;
    QList<JournalRecord> closings = closeOpenStretches(all, file, stop, stopMs);
    for (JournalRecord &c : closings) {
        // An empty `to` is what makes noticedWhen() write "до конца записи".
        if (stop.isValid())
            continue;
        // The recording's end is not known: the stretch runs to its end.
        c.to.clear();
        c.toMs = -1;
    }
    QList<JournalRecord> told;
    for (const JournalRecord &r : qAsConst(all) + closings) {
        // Events of no known kind and openings drop out here; a stretch is told once, by its
        // closing, whether that comes from the journal or from `closings`.
        const NoticeKind *kind = noticeKind(r.noticed);
        if (kind && kind->shape != NoticeShape::Opens)
            told << r;
    }
    // In the order they began, as a listener meets them in the file.
    const QTime start = clockOf(end ? end->start : QString());
    const auto began = [&start](const JournalRecord &r) {
        // A record without `from` is placed by its single moment, `at`.
        return r.from.isEmpty() ? secondsInto(r.atMs, r.at, start)
                                : secondsInto(r.fromMs, r.from, start);
    };
    // Records whose beginning is not known count as -1 and come first; those that began together
    // keep their order in the list.
    std::stable_sort(
        told.begin(), told.end(),
        [&began](const JournalRecord &a, const JournalRecord &b) { return began(a) < began(b); });
    return told;
}

QString noticedWords(const JournalRecord &record)
{
    const Words *w = wordsOf(record);
    if (!w)
        return QString();
    QString words = QString::fromUtf8(w->what);
    if (!record.otherInput.isEmpty())
        words += QStringLiteral(" (%1)").arg(record.otherInput);
    return words;
}

QString toldWords(const JournalRecord &record)
{
    const Words *w = wordsOf(record);
    return w ? QString::fromUtf8(w->told) : QString();
}

QString noticedWhen(const JournalRecord &record, const QTime &clockStart)
{
    const NoticeKind *kind = noticeKind(record.noticed);
    // An event of no known kind is not a moment either and is worded as a stretch below.
    if (kind && kind->shape == NoticeShape::Moment) {
        const double at = secondsInto(record.atMs, record.at, clockStart);
        return at < 0 ? record.at
                      : QStringLiteral("%1 (%2 от начала файла)").arg(record.at, clockSpan(at));
    }
    const double from = secondsInto(record.fromMs, record.from, clockStart);
    if (record.to.isEmpty())
        return from < 0 ? QStringLiteral("с %1 до конца записи").arg(record.from)
                        : QStringLiteral("с %1 до конца записи (с %2 от начала файла)")
                              .arg(record.from, clockSpan(from));
    // With clockStart 01:13:45 and no offsets in the record, 01:14:32 and 01:14:45 become 47 and
    // 60 seconds. If either of the two is not known, only the clock times are given.
    const double to = secondsInto(record.toMs, record.to, clockStart);
    const QString clock = record.from + QStringLiteral("–") + record.to;
    if (from < 0 || to < 0)
        return clock;
    return QStringLiteral("%1 (%2–%3 от начала файла)").arg(clock, clockSpan(from), clockSpan(to));
}

void markRowsToListen(ShiftCheck &check)
{
    // Needs each row's file and clockStart set beforehand. The words are appended, so a second run
    // on the same check would double them.
    for (CheckRow &row : check.rows) {
        if (row.kind != CheckRow::Shift && row.kind != CheckRow::Answer &&
            row.kind != CheckRow::ExtraFile)
            continue;
        if (row.file.isEmpty())
            continue;
        for (const JournalRecord &r : noticedIn(check, row.file)) {
            // Its own row says it.
            if (r.noticed == kUnrecordedVoice || noticedWords(r).isEmpty())
                continue;
            row.listenTo << noticedWords(r) + QLatin1Char(' ') + noticedWhen(r, row.clockStart);
        }
    }
}

QString unrecordedVoiceFileName(const QTime &from)
{
    return kVoiceFilePrefix + fileClockText(from) + QStringLiteral(".mp3");
}

bool isUnrecordedVoiceFileName(const QString &name)
{
    // A further number after the time, as in "-2.mp3", is accepted. Only the places of the digits
    // are checked, not whether they make a time of day.
    static const QRegularExpression re(QStringLiteral("^ГОЛОС-БЕЗ-ЗАПИСИ-ОТВЕТА-\\d\\d-\\d\\d-"
                                                      "\\d\\d(-\\d+)?\\.mp3$"));
    return re.match(name).hasMatch();
}

QString unrecordedVoiceTitle(const CheckRow &row)
{
    return QStringLiteral("голос без записи ответа %1–%2")
        .arg(row.spanFrom.toString(QStringLiteral("HH:mm:ss")),
             row.spanTo.toString(QStringLiteral("HH:mm:ss")));
}

void addUnrecordedVoiceRows(ShiftCheck &check, QSet<QString> &claimed)
{
    for (const JournalRecord &r : check.journal.noticed) {
        if (r.noticed != kUnrecordedVoice)
            continue;
        CheckRow row;
        row.kind = CheckRow::UnrecordedVoice;
        row.spanFrom = voiceClock(check, r.fromMs, r.from);
        row.spanTo = voiceClock(check, r.toMs, r.to);
        // The voice lies in the shift's recording, so its offsets count from the shift's start,
        // and the wording of noticedWhen() is changed below to say so.
        row.clockStart = check.shiftStartedAt().time();
        row.listenTo << noticedWords(r) + QLatin1Char(' ') +
                            noticedWhen(r, row.clockStart)
                                .replace(QStringLiteral("от начала файла"),
                                         QStringLiteral("от начала записи смены"));
        // A cut is known by its start, which must be the same text as the record's `from`. The
        // first one not yet claimed is taken, so two stretches with the same start do not get the
        // same file.
        for (const JournalRecord &cut : check.journal.restorations) {
            if (cut.kind != JournalRecord::Kind::Shift || cut.start != r.from ||
                claimed.contains(cut.file))
                continue;
            row.file = cut.file;
            row.journalSha256 = cut.sha256;
            // Rounds to the nearest second: 12499 ms gives 12, 12500 ms gives 13.
            if (cut.lengthMs >= 0)
                row.expectedSeconds = int((cut.lengthMs + 500) / 1000);
            row.notes << QStringLiteral("вырезан из записи смены без перекодирования: %1–%2 от "
                                        "её начала")
                             .arg(clockSpan(cut.spanFromMs / 1000.0),
                                  clockSpan(cut.spanToMs / 1000.0));
            row.insideShift = shiftFilePath(cut.file, check.stem);
            // A path outside the shift is reported, but the file stays on the row and is claimed
            // all the same, so that addRestoredRows() does not list it a second time.
            if (!row.insideShift)
                row.problems << QStringLiteral("в журнале путь к файлу не из этой смены: ") +
                                    cut.file;
            claimed.insert(cut.file);
            break;
        }
        check.rows << row;
    }
}

QStringList noticedSheetLines(const ShiftCheck &check)
{
    // Recordings come in the order in which the journal first names them; the observations are
    // sorted by time only within a recording.
    QStringList files;
    for (const JournalRecord &r : check.journal.noticed)
        if (!files.contains(r.file))
            files << r.file;
    QStringList lines;
    for (const QString &file : qAsConst(files)) {
        for (const JournalRecord &r : noticedIn(check, file)) {
            if (noticedWords(r).isEmpty())
                continue;
            const QString recording = r.kind == JournalRecord::Kind::Shift
                                          ? QStringLiteral("запись смены")
                                          : QStringLiteral("запись ответа %1 (%2, %3)")
                                                .arg(r.number)
                                                .arg(r.className, r.name);
            // A record that does not repeat its recording's start has it
            // from the recording's "end".
            const JournalRecord *end = endRecordOf(check, file);
            const QTime start =
                clockOf(r.start).isValid() || !end ? clockOf(r.start) : clockOf(end->start);
            // Each observation takes two lines, so with four lines there the next number is 4 / 2
            // + 1 = 3. The four texts are filled in by one arg() call, so that a "%1" in a file
            // name is not taken for a place to fill.
            lines << QStringLiteral("%1. %2, %3, файл %4: %5.")
                         .arg(lines.size() / 2 + 1)
                         .arg(noticedWhen(r, start), recording, file, noticedWords(r));
            lines << QStringLiteral("   Оператору: %1.").arg(toldWords(r));
        }
    }
    return lines;
}

void markVoiceCuttable(ShiftCheck &check)
{
    const CheckRow *shift = check.shiftRow();
    if (!shift || !shift->exists || shift->size <= 0 || !shift->insideShift)
        return;
    // Negative when the length is not known; then only voice that ended by the shift's start is
    // ruled out.
    const double length = shift->decodedSeconds;
    for (CheckRow &row : check.rows) {
        double from = 0, to = 0;
        // Some overlap is enough: in a recording of 3600 s, voice from 3590 to 3620 can be cut,
        // voice from 3600 on cannot. Rows that already have a file are left alone.
        if (row.kind != CheckRow::UnrecordedVoice || !row.file.isEmpty() ||
            !spanInShift(check, row, &from, &to) || to <= 0 || (length >= 0 && from >= length))
            continue;
        row.restorable = true;
        row.notes << QStringLiteral("можно вырезать из записи смены");
    }
}

} // namespace recording
