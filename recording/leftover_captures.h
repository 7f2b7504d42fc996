#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace recording {

// A recording that an earlier run of the station left being written, after
// a crash or a kill: its capture was ended so that it finished the file.
struct RecoveredRecording {
    QString path;
    double seconds = -1; // its length, or -1 when it cannot be read
    bool ended = true;   // false when the capture did not end in time
};

// Finds the captures of this user that still write a recording: a lame or
// an ffmpeg holding, open for writing, a file inside one of `folders` or one
// of `files`. Each is ended with one SIGTERM, sent where it finishes the file
// properly: to the arecord that feeds a lame (found by the pipe between
// them), to an ffmpeg itself. Waits up to `timeoutMs` for them to finish,
// keeping the caller's events flowing. Nothing else is touched: no process
// of another user, none with another name, none that only reads a recording.
QList<RecoveredRecording> endLeftoverCaptures(const QStringList &folders,
                                              const QStringList &files, int timeoutMs);

// The playing time of an MP3 file in seconds, as its decoder counts it
// (libmpg123, every frame scanned); -1 when it holds no MP3 audio.
double recordingSeconds(const QString &path);

} // namespace recording
