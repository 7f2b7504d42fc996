#pragma once

#include "listening/mp3_survey.h"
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
    // Answers cut from the shift's recording since ("restored" records).
    QList<JournalRecord> restorations;
    // What the station noticed while it recorded (noticed_events.h).
    QList<JournalRecord> noticed;
    // The shift recording's "begin": when it started by the clock.
    JournalRecord shiftBegin;
    bool hasShiftBegin = false;
    int damagedLines = 0;
};
JournalContents readJournalEnds(const QString &path);

struct CheckRow {
    // Restored: a file cut from the shift's recording for an answer whose
    // own file lost its sound; the answer's row says so too.
    // UnrecordedVoice: a stretch of voice the station heard while no answer
    // recorded (noticed_rows.h); its file, once cut from the shift's
    // recording.
    enum Kind { Shift, Answer, ExtraFile, Journal, Restored, UnrecordedVoice };
    Kind kind = Answer;
    QString reportLine; // the answer's line, empty for other rows
    int number = 0;     // the answer's number in the report, 0 when unknown
    // The answer's time by the clock, from its journal record or else its
    // report line; invalid when neither gives it.
    QDateTime spanFrom, spanTo;
    // The report line's time, set only where the journal's differs from it
    // by more than 2 s: which of them is right is for a person to decide,
    // and nothing is cut from the shift's recording by either until then.
    QDateTime reportFrom, reportTo;
    bool timesDisagree() const { return reportFrom.isValid(); }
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
    // What the station noticed in the recording, to be listened to: no
    // fault, but no plain OK either ("прослушать").
    QStringList listenTo;
    // Stretches without sound, in seconds from the file's start (decoded).
    QVector<QuietStretch> quiet;
    // The file lost sound its answer should hold: it is missing, empty, no
    // MP3, shorter than its report says, or holds silence.
    bool lostSound = false;
    // The file holds other sound than the shift's recording heard over its
    // time, or it was changed after it was recorded.
    bool soundInDoubt = false;
    // The shift's recording has sound over this answer's time, and the
    // answer lost sound: it can be restored from the shift's recording.
    bool restorable = false;
    QString restoredFile; // the file it was restored into, when it was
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
    // No row has a fault; rows to listen to may still be there.
    bool allOk() const;
    // Rows without a fault that are to be listened to.
    int toListen() const;
    int answerCount() const;
    // When the shift's recording started by the clock: its journal's
    // "begin", else the stem; invalid when neither tells.
    QDateTime shiftStartedAt() const;
    const CheckRow *shiftRow() const;
};

// True when the shift of this journal is still being recorded: a station
// holds the lock on the journal at `journalPath` (records/journal_hold.h),
// or, for a journal of an older station that took none, a station runs on
// the recordings folder and the journal has a recording begun and not
// ended. Such a shift is not handed over (station_presence.cpp).
bool recordingGoesOn(const JournalContents &journal, const QString &journalPath,
                     const QString &recordingsFolder);

// Progress: files done of files to read. `cancel` stops between files.
using CheckProgress = std::function<void(int done, int total)>;
ShiftCheck checkShift(const QString &reportPath, const CheckProgress &progress = {},
                      const std::atomic_bool *cancel = nullptr,
                      CheckDepth depth = CheckDepth::Contents);

// Reads the answer's file to its end, as a check of depth Contents does,
// and tells whether it lost sound (CheckRow::lostSound): for a row a check
// of depth Listing left undecided. Its loudness goes to `heard`.
bool fileLostSound(const CheckRow &row, const QString &recordingsFolder,
                   LoudnessEnvelope *heard = nullptr);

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
// One row's verdict: "OK", "прослушать: …" with what to listen to, or its
// problems (and then what to listen to).
QString verdict(const CheckRow &row);

} // namespace recording
