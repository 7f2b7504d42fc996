#pragma once

#include <QString>
#include <QtGlobal>

namespace recording {

// What a finished recording holds on the disk, taken once its writer has
// ended. Reads the whole file: meant for a worker thread, never the window's.
struct RecordingFacts {
    // The file is a plain file and was read to its end.
    bool readable = false;
    // Its data and its folder's entry for it are on the disk (fsync of both).
    bool synced = false;
    qint64 size = -1;     // bytes read, those the hash covers
    QString sha256;       // lowercase hex of those bytes; empty when unreadable
    qint64 lengthMs = -1; // playing time as libmpg123 counts it; -1: no MP3 audio
};

// Syncs the recording at `path` to the disk (its data, then its folder's
// entry), hashes it with SHA-256 and counts its playing time with libmpg123,
// all through one descriptor opened without following a link at the name.
RecordingFacts settleRecording(const QString &path);

// Puts on the disk the folder entries that lead to a file just made: each
// folder from the file's own up to and including `top`. A power cut then
// still finds the recording by its name. Meant for a worker thread: an
// fsync can wait long on a slow disk.
bool syncFoldersUpTo(const QString &filePath, const QString &top);

} // namespace recording
