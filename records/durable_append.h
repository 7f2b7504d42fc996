#pragma once

#include <QByteArray>
#include <QString>

namespace recording {

// Appends `line` and a line feed to the file at `path` (made when missing)
// and puts them on the disk: an fsync of the file, and of its folder when
// the file was made just now. The report and the journal both go through
// it: each of their lines is on the disk before the station says so.
//
// The file is opened with O_APPEND|O_NOFOLLOW in its folder opened by
// openFolder (created_file.h): a link at either name is never followed, and
// anything but a plain file at the name is refused. A last line that a
// crash left without its line feed is ended first, so the new line stands
// on a line of its own. When the line cannot be written whole (a full disk)
// the file is cut back to what it was, so it always ends in a whole line.
// True once the line is on the disk.
bool appendLineDurably(const QString &path, const QByteArray &line);

// The same append, without waiting for the disk: true once the line is
// written, which every later reader on this machine then sees (a crashed
// program's successor included); the fsyncs follow on a thread of their own
// that nobody waits for. For a line that matters only while the machine
// runs on, written where the window must not wait on a slow disk.
bool appendLineSyncingLater(const QString &path, const QByteArray &line);

} // namespace recording
