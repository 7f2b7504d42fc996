#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace recording {

// A recording that an earlier run of the station left being written, after
// a crash or a kill: its capture was ended so that it finished the file.
struct RecoveredRecording {
    QString path;
    double seconds = -1; // its length, or -1 when it cannot be read
    bool ended = true;   // false when the capture did not end, not even killed
    // The capture did not finish the file in time and was killed: the file
    // ends where it was cut off.
    bool killed = false;
};

// Finds the captures the station started (they carry its mark, see
// station_mark.h, or the launch note names them, see launch_note.h) that
// still write a recording: a lame or an ffmpeg of this user holding, open
// for writing, a file inside one of `folders` or one of `files`. Paths come
// back as the caller names them, also where a folder is reached through a
// link. `found` is told the paths first, before any capture is touched.
// Each is then ended with one SIGTERM, sent where it finishes the file
// properly: to the arecord that feeds a lame (found by the pipe between
// them), to an ffmpeg itself. Waits up to `timeoutMs` for them to finish,
// and kills (SIGKILL, through the handle taken of that very process) a
// writer that has not: its file would otherwise go on growing after it was
// hashed. Waits without an event loop: the station calls it from a thread
// of its own, so that its window goes on meanwhile. Nothing else is
// touched: no process the station did not start (a user's own ffmpeg,
// wherever it writes), of another user, with another name, or that only
// reads a recording.
QList<RecoveredRecording> endLeftoverCaptures(
    const QStringList &folders, const QStringList &files, int timeoutMs,
    const std::function<void(const QStringList &)> &found = {});

// The playing time of an MP3 file in seconds as its summary frame gives it
// (summaryLengthMs, records/saved_recording.h): a few kilobytes read. -1
// when the file has no filled-in summary (a capture killed before it
// finished) or no MP3 audio.
double taggedSeconds(const QString &path);

// The playing time counted over every frame, the recording's facts'
// length: reads the whole file, about 2.5 s for a 3-hour shift even from
// the cache, so never on the window's thread. -1 when the file holds no
// MP3 audio.
double scannedSeconds(const QString &path);

// taggedSeconds where the file has a summary, scannedSeconds otherwise.
double recordingSeconds(const QString &path);

// Gives each of `recordings` still without a length (seconds < 0) the one
// scannedSeconds finds, counted in a thread of its own, then calls `done`
// with the list in `context`'s thread; never if `context` is gone by then.
void measureInBackground(const QList<RecoveredRecording> &recordings, QObject *context,
                         const std::function<void(const QList<RecoveredRecording> &)> &done);

} // namespace recording
