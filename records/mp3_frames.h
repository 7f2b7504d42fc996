#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

namespace recording {

// One MPEG audio frame of a file: where its bytes lie, and where its sound
// ends, in seconds from the start of the file.
struct Mp3Frame {
    qint64 begin = 0;
    qint64 end = 0;
    double endSeconds = 0;
};

// Follows an MP3 file that is being written, frame by frame, through one
// libmpg123 feed handle: it is given each new stretch of bytes once, in
// order, and lists the frames that have become complete. Frames are parsed,
// not decoded: time is the count of samples that the frames hold, whatever
// their bit rate, at a few microseconds a second of sound. Bytes that are no
// MPEG audio (tags, damage) hold no frames and so no time.
class Mp3FrameFeed
{
public:
    Mp3FrameFeed();
    ~Mp3FrameFeed();
    Mp3FrameFeed(const Mp3FrameFeed &) = delete;
    Mp3FrameFeed &operator=(const Mp3FrameFeed &) = delete;

    // False when libmpg123 could not give a handle: nothing is parsed.
    bool ok() const;

    // Takes the next `size` bytes of the file and appends to `frames` each
    // frame they complete.
    void feed(const char *data, qint64 size, std::vector<Mp3Frame> *frames);

    // Bytes taken so far, which is where the next ones go in the file.
    qint64 fed() const { return m_fed; }
    // Seconds of sound in the frames listed so far.
    double seconds() const { return m_seconds; }

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    qint64 m_fed = 0;
    double m_seconds = 0;
};

} // namespace recording
