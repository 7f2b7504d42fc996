#pragma once

#include "records/sha256.h"

#include <QString>
#include <QtGlobal>

namespace recording {

// What a recording holds on the disk: its size, its SHA-256 and its
// playing time, all from one read of the file. Reads the whole file: meant
// for a worker thread, never the window's.
struct RecordingFacts {
    // The file is a plain file and was read to its end.
    bool readable = false;
    // Its data and its folder's entry for it are on the disk (fsync of both);
    // only settleRecording syncs.
    bool synced = false;
    qint64 size = -1;     // bytes read, those the hash covers
    QString sha256;       // lowercase hex of those bytes; empty when unreadable
    // Playing time as libmpg123 counts it walking every frame, less the
    // encoder's delay and padding; -1: no MP3 audio, or the file unreadable.
    qint64 lengthMs = -1;
};

// Opens the plain file at `path` for reading, never through a link at its
// name and without hanging on a pipe planted there; -1 for anything else.
int openRecordingForReading(const QString &path);

// The facts of the recording at `path`, opened without following a link at
// its name (a link, a folder or a pipe there is unreadable). Each chunk read
// is handed on to `step` too, so that a caller can do more with the same read
// (decode it, show progress, stop it: a stopped read is unreadable).
RecordingFacts readRecordingFacts(const QString &path, const ChunkStep &step = {});

// Syncs the recording at `path` to the disk (its data, then its folder's
// entry), then takes its facts, all through one descriptor opened as
// readRecordingFacts opens it: the facts of a recording just saved.
RecordingFacts settleRecording(const QString &path);

// The playing time an MP3 gives in its summary frame ("Info" or "Xing",
// which lame and ffmpeg fill in when they finish a file): only the file's
// first kilobytes are read. -1 when the file has no filled-in summary (a
// capture killed before it finished) or no MP3 audio. For a finished file
// it is the length that walking its frames gives.
qint64 summaryLengthMs(const QString &path);

// Puts on the disk the folder entries that lead to a file just made: each
// folder from the file's own up to and including `top`. A power cut then
// still finds the recording by its name. Meant for a worker thread: an
// fsync can wait long on a slow disk.
bool syncFoldersUpTo(const QString &filePath, const QString &top);

} // namespace recording
