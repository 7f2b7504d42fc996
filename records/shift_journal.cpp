/*
 * Turns the records of a shift journal into JSON lines and back, appends them durably, and finds
 * the recordings that have a beginning but no end. journalLine() and journalRecordFromLine() are
 * two halves of one layout, so a key changed in one has to change in the other. Reading insists
 * only on a known event and kind; other keys that are missing or of the wrong type fall back to
 * defaults, so lines without the newer keys still read. readJournal() sorts a file's lines into
 * records, unreadable lines and a torn last line, and unfinishedRecordings() works on such a list,
 * relying on its order.
 */
#include "records/shift_journal.h"

#include "records/durable_append.h"
#include "records/noticed_events.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// These names are on the disk already: with a changed prefix or suffix, the path functions below
// would no longer lead from an existing report to its journal.
const QString kReportPrefix = QStringLiteral("ОТЧЕТ-");
const QString kJournalPrefix = QStringLiteral("ЖУРНАЛ-");
const QString kJournalSuffix = QStringLiteral(".jsonl");

// Version of the record layout, in every record, so a later station's
// journal can be told from this one's.
constexpr int kFormat = 1;

// Journals are small (a few hundred bytes a record, a few dozen records a
// shift); anything past this is not one of ours.
constexpr qint64 kLargestJournal = 64 * 1024 * 1024;

// Noticed has no fixed text here: journalLine() writes the record's own `noticed` name instead of
// calling this. The switch has no default, so a compiler that checks enums can point at a value
// added later.
QString eventText(JournalRecord::Event event)
{
    switch (event) {
    case JournalRecord::Event::Begin:
        return QStringLiteral("begin");
    case JournalRecord::Event::End:
        return QStringLiteral("end");
    case JournalRecord::Event::Restored:
    case JournalRecord::Event::Noticed:
        break;
    }
    return QStringLiteral("restored");
}

QString kindText(JournalRecord::Kind kind)
{
    return kind == JournalRecord::Kind::Shift ? QStringLiteral("shift") : QStringLiteral("answer");
}

// Integers go into JSON as doubles: exact up to 2^53, far past any size or
// length here.
QJsonValue countOrNull(qint64 value)
{
    return value < 0 ? QJsonValue() : QJsonValue(double(value));
}

// The way back from countOrNull(): null, a missing key or a text gives -1, the records' mark for
// not known. So -5 is written as null and comes back as -1, while 0 stays 0.
qint64 countFrom(const QJsonValue &value)
{
    return value.isDouble() ? qint64(value.toDouble()) : -1;
}

// The keys of an answer restored from the shift's recording.
void insertRestoration(QJsonObject &o, const JournalRecord &r)
{
    o.insert(QStringLiteral("stop"), r.stop);
    // Voice cut from the shift's recording restores no answer and has no
    // report line: the record has neither key, as the README says.
    if (r.kind == JournalRecord::Kind::Answer) {
        o.insert(QStringLiteral("restores"), r.restores);
        o.insert(QStringLiteral("report_line"), r.reportLine);
    }
    o.insert(QStringLiteral("source"), r.source);
    o.insert(QStringLiteral("source_sha256"), r.sourceSha256);
    // Both ends go in as they are, -1 included: the pair must keep its two places, or
    // readRestoration() passes it over.
    o.insert(QStringLiteral("span_ms"), QJsonArray{double(r.spanFromMs), double(r.spanToMs)});
    o.insert(QStringLiteral("length_ms"), countOrNull(r.lengthMs));
    o.insert(QStringLiteral("sha256"), r.sha256.isEmpty() ? QJsonValue() : QJsonValue(r.sha256));
    o.insert(QStringLiteral("size"), countOrNull(r.size));
}

// Reads just the keys that a restored record has to itself; its stop, length, hash, size and
// report line are read by journalRecordFromLine(), which looks for them whatever the event. A span
// that is not a pair leaves both ends at -1.
void readRestoration(const QJsonObject &o, JournalRecord &r)
{
    r.restores = o.value(QStringLiteral("restores")).toString();
    r.source = o.value(QStringLiteral("source")).toString();
    r.sourceSha256 = o.value(QStringLiteral("source_sha256")).toString();
    const QJsonArray span = o.value(QStringLiteral("span_ms")).toArray();
    if (span.size() == 2) {
        r.spanFromMs = countFrom(span[0]);
        r.spanToMs = countFrom(span[1]);
    }
}

// The keys of what the station noticed: only those the record has, so
// that each reads as what it is.
void insertNotice(QJsonObject &o, const JournalRecord &r)
{
    // An empty text or a negative time is left out, and readNotice() turns the missing key back
    // into the same empty text or -1. A time of 0 is written, since it is the very start of the
    // recording.
    const auto put = [&o](const char *key, const QString &value) {
        if (!value.isEmpty())
            o.insert(QLatin1String(key), value);
    };
    const auto putMs = [&o](const char *key, qint64 value) {
        if (value >= 0)
            o.insert(QLatin1String(key), double(value));
    };
    put("at", r.at);
    put("from", r.from);
    put("to", r.to);
    putMs("at_ms", r.atMs);
    putMs("from_ms", r.fromMs);
    putMs("to_ms", r.toMs);
    put("input", r.input);
    put("input_source", r.inputSource);
    put("other_input", r.otherInput);
}

void readNotice(const QJsonObject &o, JournalRecord &r)
{
    const auto text = [&o](const char *key) { return o.value(QLatin1String(key)).toString(); };
    r.at = text("at");
    r.from = text("from");
    r.to = text("to");
    r.atMs = countFrom(o.value(QLatin1String("at_ms")));
    r.fromMs = countFrom(o.value(QLatin1String("from_ms")));
    r.toMs = countFrom(o.value(QLatin1String("to_ms")));
    r.input = text("input");
    r.inputSource = text("input_source");
    r.otherInput = text("other_input");
}

// The local time with its offset from UTC, so the record says when it was
// written wherever it is read.
QString nowWithOffset()
{
    QDateTime now = QDateTime::currentDateTime();
    // Qt prints a plain local time in ISO form without an offset. Fixing the offset it already has
    // keeps the clock reading and makes the text end in it, such as +03:00.
    now.setOffsetFromUtc(now.offsetFromUtc());
    return now.toString(Qt::ISODate);
}

// The file name of `path` without `prefix`; `folder` gets what stands
// before the name, its closing slash included.
QString stemAfter(const QString &path, const QString &prefix, QString *folder)
{
    // The folder is cut from the path as the caller spelled it, neither made absolute nor tidied.
    // For a bare file name it is empty, so the new name comes out bare too.
    const QString name = QFileInfo(path).fileName();
    *folder = path.left(path.size() - name.size());
    return name.startsWith(prefix) ? name.mid(prefix.size()) : name;
}

} // namespace

QString journalPathForReport(const QString &reportPath)
{
    QString folder;
    QString name = stemAfter(reportPath, kReportPrefix, &folder);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "ОТЧЕТ-5.a.txt" gives "ЖУРНАЛ-5.a.jsonl". A dot that opens
    // what is left after the prefix is kept, so the stem is not cut down to nothing.
    if (dot > 0)
        name.truncate(dot);
    return folder + kJournalPrefix + name + kJournalSuffix;
}

// Undoes journalPathForReport() only for names of the standard form. "list.csv" leads to
// "ЖУРНАЛ-list.jsonl", and that leads back to "ОТЧЕТ-list.txt".
QString reportPathForJournal(const QString &journalPath)
{
    QString folder;
    QString stem = stemAfter(journalPath, kJournalPrefix, &folder);
    if (stem.endsWith(kJournalSuffix))
        stem.chop(kJournalSuffix.size());
    return folder + kReportPrefix + stem + QStringLiteral(".txt");
}

QByteArray journalLine(const JournalRecord &r)
{
    // The order of the inserts does not show in the line, because QJsonObject keeps its keys
    // sorted.
    QJsonObject o;
    o.insert(QStringLiteral("format"), kFormat);
    // The name of a notice has to be one that isNoticeEvent() knows, or journalRecordFromLine()
    // will refuse the line.
    o.insert(QStringLiteral("event"),
             r.event == JournalRecord::Event::Noticed ? r.noticed : eventText(r.event));
    o.insert(QStringLiteral("kind"), kindText(r.kind));
    o.insert(QStringLiteral("date"), r.date);
    o.insert(QStringLiteral("start"), r.start);
    o.insert(QStringLiteral("file"), r.file);
    if (r.kind == JournalRecord::Kind::Answer) {
        o.insert(QStringLiteral("number"), r.number);
        o.insert(QStringLiteral("class"), r.className);
        o.insert(QStringLiteral("name"), r.name);
        o.insert(QStringLiteral("extended"), r.extended);
    } else {
        o.insert(QStringLiteral("shift"), r.shift);
        o.insert(QStringLiteral("stream"), r.stream);
        o.insert(QStringLiteral("room"), r.room);
        // Only where it is so: older readers know nothing of it.
        if (r.journalLocked && r.event == JournalRecord::Event::Begin)
            o.insert(QStringLiteral("journal_locked"), true);
    }
    if (r.event == JournalRecord::Event::Restored)
        insertRestoration(o, r);
    if (r.event == JournalRecord::Event::Noticed)
        insertNotice(o, r);
    if (r.event == JournalRecord::Event::End) {
        o.insert(QStringLiteral("stop"), r.stop);
        o.insert(QStringLiteral("duration_s"), r.durationSeconds);
        o.insert(QStringLiteral("timed_out"), r.timedOut);
        o.insert(QStringLiteral("recovered"), r.recovered);
        // Only when it happened: the records of every other ending stay
        // as they were.
        if (r.writerKilled)
            o.insert(QStringLiteral("writer"), QStringLiteral("killed"));
        o.insert(QStringLiteral("length_ms"), countOrNull(r.lengthMs));
        QJsonArray silences;
        for (const JournalRecord::Silence &s : r.silences)
            silences.append(QJsonArray{double(s.fromMs), double(s.toMs)});
        o.insert(QStringLiteral("silences"), silences);
        // Null says that there is no hash; it reads back as the empty text the record had.
        o.insert(QStringLiteral("sha256"),
                 r.sha256.isEmpty() ? QJsonValue() : QJsonValue(r.sha256));
        o.insert(QStringLiteral("size"), countOrNull(r.size));
        if (r.kind == JournalRecord::Kind::Answer) {
            o.insert(QStringLiteral("report_line"), r.reportLine);
            o.insert(QStringLiteral("speech_ms"), countOrNull(r.speechMs));
            // Kept to a tenth of a decibel: 12.34 becomes 123.4, rounds to 123 and is written as
            // 12.3. Without speech (0 or -1) the level means nothing, so null goes in, which reads
            // back as 0.
            o.insert(QStringLiteral("speech_over_background_db"),
                     r.speechMs > 0 ? QJsonValue(std::round(r.speechOverBackgroundDb * 10) / 10)
                                    : QJsonValue());
        }
    }
    // A time already set is kept, so a record read from a journal and written again still says
    // when it was first written.
    o.insert(QStringLiteral("written"), r.writtenAt.isEmpty() ? nowWithOffset() : r.writtenAt);
    // Compact form has no line breaks, and JSON escapes those inside texts. readJournal() depends
    // on this, as it splits the file at every line feed.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

JournalRecord journalRecordFromLine(const QByteArray &line, bool *ok)
{
    // Until `ok` turns true the record holds only defaults, which look like the begin of an
    // answer, so a caller has to go by `ok` and not by the record.
    JournalRecord r;
    *ok = false;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return r;
    const QJsonObject o = doc.object();
    const QString event = o.value(QStringLiteral("event")).toString();
    const QString kind = o.value(QStringLiteral("kind")).toString();
    const bool noticed = isNoticeEvent(event);
    if ((event != QLatin1String("begin") && event != QLatin1String("end") &&
         event != QLatin1String("restored") && !noticed) ||
        (kind != QLatin1String("shift") && kind != QLatin1String("answer")))
        return r;
    r.event = noticed                         ? JournalRecord::Event::Noticed
              : event == QLatin1String("begin") ? JournalRecord::Event::Begin
              : event == QLatin1String("end")   ? JournalRecord::Event::End
                                                : JournalRecord::Event::Restored;
    r.kind = kind == QLatin1String("shift") ? JournalRecord::Kind::Shift
                                            : JournalRecord::Kind::Answer;
    // Keys of both kinds are looked up whatever the kind: one that is absent gives an empty text,
    // 0 or false, the same as the field's default.
    r.date = o.value(QStringLiteral("date")).toString();
    r.start = o.value(QStringLiteral("start")).toString();
    r.file = o.value(QStringLiteral("file")).toString();
    r.number = o.value(QStringLiteral("number")).toInt();
    r.className = o.value(QStringLiteral("class")).toString();
    r.name = o.value(QStringLiteral("name")).toString();
    r.extended = o.value(QStringLiteral("extended")).toBool();
    r.shift = o.value(QStringLiteral("shift")).toString();
    r.stream = o.value(QStringLiteral("stream")).toString();
    r.room = o.value(QStringLiteral("room")).toString();
    r.journalLocked = o.value(QStringLiteral("journal_locked")).toBool();
    r.stop = o.value(QStringLiteral("stop")).toString();
    // Absent, as in a begin line, it must read as -1, since 0 would be a real duration.
    r.durationSeconds = o.value(QStringLiteral("duration_s")).toInt(-1);
    r.timedOut = o.value(QStringLiteral("timed_out")).toBool();
    r.recovered = o.value(QStringLiteral("recovered")).toBool();
    r.writerKilled = o.value(QStringLiteral("writer")).toString() == QLatin1String("killed");
    r.lengthMs = countFrom(o.value(QStringLiteral("length_ms")));
    for (const QJsonValue &s : o.value(QStringLiteral("silences")).toArray()) {
        const QJsonArray pair = s.toArray();
        if (pair.size() == 2)
            r.silences.append({countFrom(pair[0]), countFrom(pair[1])});
    }
    r.sha256 = o.value(QStringLiteral("sha256")).toString();
    r.size = countFrom(o.value(QStringLiteral("size")));
    r.reportLine = o.value(QStringLiteral("report_line")).toString();
    r.speechMs = countFrom(o.value(QStringLiteral("speech_ms")));
    r.speechOverBackgroundDb = o.value(QStringLiteral("speech_over_background_db")).toDouble();
    if (r.event == JournalRecord::Event::Restored)
        readRestoration(o, r);
    if (noticed) {
        // The event's own text is kept, because the enum says only that it was a notice;
        // journalLine() needs the name to write the record again.
        r.noticed = event;
        readNotice(o, r);
    }
    r.writtenAt = o.value(QStringLiteral("written")).toString();
    *ok = true;
    return r;
}

bool appendJournalRecord(const QString &path, const JournalRecord &record)
{
    return appendLineDurably(path, journalLine(record));
}

JournalReading readJournal(const QString &path)
{
    JournalReading reading;
    // Without O_NONBLOCK, opening a pipe at this name would wait for a writer. With it the open
    // returns, and the check for a plain file below turns the pipe away.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return reading;
    struct stat st {};
    QFile file;
    // The checks look at the open descriptor and not at the path, so they concern the very file
    // that is read. Once file.open() succeeds, AutoCloseHandle makes `file` the one that closes
    // the descriptor; before that it is closed here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestJournal ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return reading;
    }
    const QByteArray all = file.readAll();
    file.close();
    reading.opened = true;
    QList<QByteArray> lines = all.split('\n');
    // After a whole last line split() gives one empty piece more.
    const bool whole = all.isEmpty() || all.endsWith('\n');
    // "a\nb\n" splits into "a", "b" and an empty piece, which goes; "a\nb" has none to drop. An
    // empty journal also splits into one empty piece, so it ends up with no lines and no faults.
    if (whole)
        lines.removeLast();
    for (int i = 0; i < lines.size(); ++i) {
        const bool last = i == lines.size() - 1;
        // A blank line is neither a record nor a fault, so it is not counted.
        if (lines[i].trimmed().isEmpty())
            continue;
        bool ok = false;
        const JournalRecord record = journalRecordFromLine(lines[i], &ok);
        // Parsing comes first, so a last line that lacks only its line feed still counts as a
        // record. An unreadable last line is torn only if the line feed is missing too; with one
        // it was written to its end and counts as unreadable.
        if (ok)
            reading.records.append(record);
        else if (last && !whole)
            reading.tornLastLine = true;
        else
            ++reading.unreadableLines;
    }
    return reading;
}

QList<JournalRecord> unfinishedRecordings(const QList<JournalRecord> &records)
{
    QList<JournalRecord> open;
    for (int i = 0; i < records.size(); ++i) {
        const JournalRecord &begin = records[i];
        if (begin.event != JournalRecord::Event::Begin)
            continue;
        bool ended = false;
        // Only records after the begin can end it, since the same file may be begun again: begin,
        // end, begin leaves the last begin open. One end closes all earlier begins of its file and
        // kind. Restored and noticed records close nothing.
        for (int j = i + 1; j < records.size() && !ended; ++j)
            ended = records[j].event == JournalRecord::Event::End &&
                    records[j].kind == begin.kind && records[j].file == begin.file;
        if (!ended)
            open.append(begin);
    }
    return open;
}

} // namespace recording
