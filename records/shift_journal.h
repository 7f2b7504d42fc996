#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace recording {

// The shift journal: beside each shift report "ОТЧЕТ-<stem>.txt" the station
// keeps "ЖУРНАЛ-<stem>.jsonl", one compact JSON object per line (UTF-8),
// appended as the shift goes and put on the disk after every record. A
// "begin" record is written when a recording starts, an "end" record when
// it has been saved, with what the file held then (its SHA-256, its size,
// its length as libmpg123 counts it). A crash loses at most the record of
// the recording that was running; its "begin" is what recovery finds.
// The format is described in the README.

// One record of the journal. Texts are as the operator typed them.
struct JournalRecord {
    // Where the recording spent these seconds without sound.
    struct Silence {
        qint64 fromMs = 0;
        qint64 toMs = 0;
        bool operator==(const Silence &o) const { return fromMs == o.fromMs && toMs == o.toMs; }
    };

    // Begin: a recording started. End: it was saved. Restored: an answer's
    // minutes were cut from the shift's recording into a file of their own,
    // because the answer's own file lost them (see `restores`). Noticed:
    // something the station noticed while it recorded (noticed_events.h),
    // named by `noticed`.
    enum class Event { Begin, End, Restored, Noticed };
    enum class Kind { Shift, Answer };

    Event event = Event::Begin;
    Kind kind = Kind::Answer;

    // Both events.
    QString date;   // the day the recording started, "yyyy-MM-dd"
    QString start;  // its start by the clock, "HH:MM:SS"
    QString file;   // the recording, relative to the recordings folder ТАЛВО
    // Answers only.
    int number = 0; // the answer's number in the shift, as in its report line
    QString className;
    QString name;
    bool extended = false;
    // The shift only.
    QString shift;
    QString stream;
    QString room;
    // The shift's "begin": the station holds the lock on this journal for
    // as long as the shift records (journal_hold.h). Journals of older
    // stations lack it; their station is known by its home folder's lock.
    bool journalLocked = false;

    // "end" only.
    QString stop;             // "HH:MM:SS"
    int durationSeconds = -1; // by the window's clock, as the report gives it
    bool timedOut = false;    // the answer's countdown ran out
    bool recovered = false;   // saved after a crash, from its "begin"
    // The capture did not finish the file within its bound after the stop
    // and was killed: the recording ends where it was cut off.
    bool writerKilled = false;
    qint64 lengthMs = -1;     // the file's playing time (libmpg123); -1: none
    QList<Silence> silences;
    QString sha256;           // lowercase hex; empty when the file could not be read
    qint64 size = -1;         // bytes hashed; -1 when the file could not be read
    QString reportLine;       // answers: the report line written, without its line feed
    // Answers: the seconds of the file the voice detector heard speech in,
    // in ms (-1: not measured), and how many dB that speech stood above the
    // room's background (meaningful when speechMs is above 0).
    qint64 speechMs = -1;
    double speechOverBackgroundDb = 0;

    // "restored" only. `file` is then the new file, and `sha256`, `size`
    // and `lengthMs` are its facts; `reportLine` is the answer's line.
    QString restores;     // the answer's own file, which lost the minutes
    QString source;       // the shift's recording the minutes were cut from
    QString sourceSha256; // its SHA-256 when it was cut from
    // The stretch cut, in ms from the start of the shift's recording.
    qint64 spanFromMs = -1;
    qint64 spanToMs = -1;

    // "noticed" only. The recording's own keys above say which recording
    // it concerns.
    QString noticed;                   // the record's event name
    QString at, from, to;              // clock times "HH:MM:SS", where it has them
    qint64 atMs = -1, fromMs = -1, toMs = -1; // the same from the recording's start; -1: not known
    QString input;       // the input as the operator reads its name
    QString inputSource; // the sound server's name for it
    QString otherInput;  // the input the recording went over to, when it did

    // When the record was written: local time with its offset, ISO 8601.
    QString writtenAt;
};

// "…/ОТЧЕТ-<stem>.txt" → "…/ЖУРНАЛ-<stem>.jsonl", in the same folder.
// Anything else gets ".jsonl" in place of its extension and "ЖУРНАЛ-" in
// front, so it never names the report itself.
QString journalPathForReport(const QString &reportPath);
// The other way: "…/ЖУРНАЛ-<stem>.jsonl" → "…/ОТЧЕТ-<stem>.txt", the report
// the journal stands beside.
QString reportPathForJournal(const QString &journalPath);

// A record as its journal line, without the line feed. `writtenAt` is
// filled in with the current time when empty.
QByteArray journalLine(const JournalRecord &record);
// The record a line holds; false in `ok` when the line is no journal record
// (not a JSON object, or without a known "event" and "kind").
JournalRecord journalRecordFromLine(const QByteArray &line, bool *ok);

// Appends the record to the journal at `path` and puts it on the disk,
// through appendLineDurably (durable_append.h): never through a link, on
// a line of its own even after a crash cut the last one, and cut back to
// what it was when the record cannot be written whole. True once the
// record is on the disk.
bool appendJournalRecord(const QString &path, const JournalRecord &record);

// What a journal holds, read back.
struct JournalReading {
    bool opened = false;          // the journal was found and read
    QList<JournalRecord> records; // in the order they were written
    // The last line was cut off (a crash while it was written) and was left
    // out. A whole record without its line feed counts as written.
    bool tornLastLine = false;
    // Lines before the last that are no record. The journal is only ever
    // appended to, so a line cut off by a crash stays where it is once the
    // station has written on after it, and is counted here from then on.
    int unreadableLines = 0;
};

// Reads the journal at `path` (never through a link at its name).
JournalReading readJournal(const QString &path);

// The "begin" records with no "end" record for the same file after them:
// the recordings a crash left unfinished, in journal order.
QList<JournalRecord> unfinishedRecordings(const QList<JournalRecord> &records);

} // namespace recording
