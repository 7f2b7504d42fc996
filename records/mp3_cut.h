#pragma once

#include "records/created_file.h"
#include "records/mp3_frames.h"

#include <QString>
#include <QtGlobal>

#include <vector>

namespace recording {

// An MP3 file's frames and its facts, from one read of the file: its hash
// and size as readRecordingFacts gives them, and where each frame of sound
// lies. The summary frame ("Info"/"Xing") at the start holds no sound and
// is left out, so frame times count from the first sound the file holds.
// A three-hour shift is about 170 MB and 400 000 frames: one read, hashed
// and walked by libmpg123's parser without decoding, in well under the
// time the disk takes to read it.
struct Mp3Index {
    bool readable = false;
    qint64 size = -1;
    QString sha256;
    std::vector<Mp3Frame> frames;
    double seconds = 0;
    // The start of a frame in seconds, the end of the one before it.
    double startOf(size_t frame) const { return frame == 0 ? 0.0 : frames[frame - 1].endSeconds; }
};
Mp3Index indexMp3File(const QString &path);

// The frames whose sound overlaps from..to (seconds from the file's start),
// as [first, last); empty (first == last) when none does.
struct FrameRange {
    size_t first = 0;
    size_t last = 0;
    bool empty() const { return first >= last; }
};
FrameRange framesOver(const Mp3Index &index, double from, double to);

// What writing a cut gave.
struct Mp3Cut {
    bool ok = false;
    int error = 0;      // errno when not; EEXIST when the name was taken
    QString path;       // the file made
    qint64 frames = 0;  // frames of sound copied
    qint64 size = 0;    // bytes written, the summary frame included
};

// Copies the frames `range` of the MP3 at `sourcePath` (indexed by
// `index`) as they are, without decoding them, into a new file `name` in
// the folder `folderFd`, behind a summary frame of its own ("Info" when
// every frame has the same bit rate, "Xing" when not) that gives players
// the frame count, the byte count and a table for seeking. The file is
// created new (never over anything at the name, never through a link) and
// is on the disk, with its folder's entry, when this returns ok; a file
// that could not be written whole is removed again. The source is only read.
Mp3Cut writeMp3Cut(const QString &sourcePath, const Mp3Index &index, FrameRange range,
                   int folderFd, const QString &folderPath, const QString &name);

} // namespace recording
