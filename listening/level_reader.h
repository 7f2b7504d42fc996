#pragma once

#include <QString>
#include <QtGlobal>

struct mpg123_handle_struct;

namespace recording {

// The loudness of a stretch of a recording, in dB relative to full scale.
struct AudioLevel {
    // False when no audio could be decoded: the file is missing, not an MP3
    // (yet), or too short to judge. Its levels then mean nothing.
    bool known = false;
    double rmsDb = silenceFloorDb;
    double peakDb = silenceFloorDb;
    // The RMS of the loudest MP3 frame (26 ms at 44.1 kHz): a stretch is
    // silent only when every one of its frames is.
    double loudestFrameDb = silenceFloorDb;
    // Audio measured, in seconds.
    double seconds = 0;

    // Digital silence: below the smallest step of 16-bit audio.
    static constexpr double silenceFloorDb = -96.0;
};

// The level of about the newest `seconds` of the MP3 at `path`, which lame
// or ffmpeg may still be appending to. Reads only the file's tail (about
// 16 KB a second at 128 kbit/s) and decodes it with libmpg123: about 0.9 ms
// of CPU per second of sound and 0.5 ms per second of silence
// (bench/level_cost), so a few seconds may be measured on the GUI thread
// now and then, not on every tick. A `seconds` longer than the file
// measures all of it.
AudioLevel recentLevel(const QString &path, double seconds);
// The level of the bytes from `from` to `to` of the MP3 at `path`; bytes
// before `from` are read too, for the frames left out. With `stopAboveDb`,
// decoding ends at the first frame louder than that: enough to know that
// the stretch is not silent, at a fraction of the cost. The default, 0,
// decodes everything.
AudioLevel levelOfPart(const QString &path, qint64 from, qint64 to,
                       double stopAboveDb = 0.0);

// The level of decoded MP3 data that starts anywhere in a stream: the
// decoder finds the frame sync itself, the first frames (which miss the
// bits they borrow from frames before them) are left out, and a frame cut
// off at the end is ignored.
AudioLevel levelOfMp3Data(const QByteArray &data, double stopAboveDb = 0.0);

// The same with one decoder kept for many measurements: a watch that
// measures a second or two a second spends more on making libmpg123's
// handle than on decoding the few frames it needs.
class Mp3Levels
{
public:
    Mp3Levels();
    ~Mp3Levels();
    Mp3Levels(const Mp3Levels &) = delete;
    Mp3Levels &operator=(const Mp3Levels &) = delete;

    AudioLevel of(const QByteArray &data, double stopAboveDb = 0.0);

private:
    mpg123_handle_struct *m_handle = nullptr;
    bool m_failed = false;
};

} // namespace recording
