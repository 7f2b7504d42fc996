#pragma once

#include "records/shift_journal.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

namespace recording {

// The shift texts and start read back from a shift stem
// ("2смена-1поток-14кабинет-5.3.2024-09-07-03", maybe with "-N").
struct ShiftInfo {
    bool parsed = false;
    QString shift, stream, room; // in path form, as the stem has them
    QDate date;
    QTime start;
    QDateTime started() const { return QDateTime(date, start); }
};
ShiftInfo parseShiftStem(const QString &stem);

// One report line read back. The name and the class are split at the first
// " - ", the way an operator's texts usually are; where the journal holds
// the line, its record settles both.
struct ReportEntry {
    bool parsed = false;
    int number = 0;
    QString name, className;
    QString start, stop; // as in the line
    int durationSeconds = 0;
    bool extended = false;
    bool timedOut = false; // the stop time is written "HH-MM-SS" when time ran out
};
ReportEntry parseReportLine(const QString &line);

// The "end" records of a shift's journal: one per finished recording.
struct JournalContents {
    bool exists = false;
    QList<JournalRecord> ends;
    // Recordings begun and never saved: the station stopped during them.
    QList<JournalRecord> unfinished;
    int damagedLines = 0;
};
JournalContents readJournalEnds(const QString &path);

struct CheckRow {
    enum Kind { Shift, Answer, ExtraFile, Journal };
    Kind kind = Answer;
    QString reportLine; // the answer's line, empty for other rows
    QString file;       // relative to the recordings folder
    QString typedName;  // the class and name as typed, where known
    bool exists = false;
    qint64 size = -1;
    double decodedSeconds = -1; // -1: not decoded
    int expectedSeconds = -1;   // the report's (or the journal's) duration
    // "12:25:44–12:26:37 (00:47–01:41 от начала файла), …": by the clock,
    // as the station's alarms gave them, and by time into the file, as a
    // player shows it; only the latter where the start is unknown.
    QString silences;
    QTime clockStart;          // when the recording began, where known
    double listenFrom = -1;    // the second into the file where its first silence begins
    QString sha256;             // as read now
    QString journalSha256;      // as the journal has it
    QStringList notes;          // things to know that are no fault: a time-out
    QStringList problems;       // plain Russian, empty when the row is OK
    // False when `file` does not name a file of this shift inside the
    // recordings folder (a journal's path leading elsewhere, a link on the
    // way): such a file is neither read nor copied.
    bool insideShift = true;
    bool ok() const { return problems.isEmpty(); }
};

// How much of each file a check reads.
enum class CheckDepth {
    // Every byte: its hash, and its sound decoded to its end.
    Contents,
    // Only what the folder says: which files are there, and their sizes.
    // The lengths are the journal's. Enough to plan a copy, which hashes
    // every file itself as it copies it.
    Listing,
};

// Everything known of one shift, read from its report, its journal and
// its files. The files are only read.
struct ShiftCheck {
    QString recordingsFolder; // with a trailing slash
    QString stem;
    QString reportPath, journalPath;
    ShiftInfo info;
    JournalContents journal;
    QVector<CheckRow> rows;
    bool cancelled = false;
    // A station runs, and the journal has a recording begun and not ended:
    // the shift is still being recorded and is not handed over.
    bool stillRecording = false;
    CheckDepth depth = CheckDepth::Contents;
    bool allOk() const;
    int answerCount() const;
};

// True when the shift of this journal is still being recorded: a station
// runs on the recordings folder, and the journal has a recording begun and
// not ended. Such a shift is not handed over.
bool recordingGoesOn(const JournalContents &journal, const QString &recordingsFolder);

// Progress: files done of files to read. `cancel` stops between files.
using CheckProgress = std::function<void(int done, int total)>;
ShiftCheck checkShift(const QString &reportPath, const CheckProgress &progress = {},
                      const std::atomic_bool *cancel = nullptr,
                      CheckDepth depth = CheckDepth::Contents);

// The stem of a report's file name, "ОТЧЕТ-<stem>.txt"; empty when the name
// is no report's.
QString stemOfReport(const QString &reportPath);

// True when `file`, as a journal names it, is a file a shift has: the
// shift's own recording "<stem>.mp3" or "<class folder>/<name>.mp3", a
// relative path with no empty, "." or ".." component.
bool shiftFilePath(const QString &file, const QString &stem);

// The SHA-256 of a file in lower-case hex, read without following a link;
// empty when it cannot be read.
QString sha256OfFile(const QString &path, const std::atomic_bool *cancel = nullptr);

// The check as a table: a header and one tab-separated line per row.
QString checkTable(const ShiftCheck &check);
// One row's verdict: "OK" or its problems.
QString verdict(const CheckRow &row);

} // namespace recording
