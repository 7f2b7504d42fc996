#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

namespace recording {

// The stall time the station watches for: 6 s (shortened in the tests by
// their watch scale, watch_scale.h).
int defaultStallMs();

// Watches the file of a running capture. Both lame and ffmpeg add to their
// files several times a second (lame in 4–8 KiB steps, about 16 KiB/s at
// 128 kbit/s; the first bytes come 1–2 s after the start), so a file that
// has not appeared or not grown for several seconds means the capture has
// stopped by itself. Time is read from the monotonic clock, not counted in
// ticks, so late or bunched ticks never fake a stall.
class RecordingWatch
{
public:
    explicit RecordingWatch(int stallMs = defaultStallMs()) : m_stallMs(stallMs) {}

    // Starts watching `path`, forgetting any earlier recording.
    void start(const QString &path);
    void stop() { m_active = false; }
    bool active() const { return m_active; }

    // Called on each tick of the recording's timer, with whether the
    // capture's processes still run. True exactly once per recording: when
    // they have ended, or the file has been missing or unchanged for the
    // stall time.
    bool tick(bool writerAlive = true);

private:
    QString m_path;
    QByteArray m_encodedPath;
    int m_stallMs;
    qint64 m_lastSize = 0;
    QElapsedTimer m_sinceGrowth;
    bool m_warned = false;
    bool m_active = false;
};

// A finished MP3 smaller than this holds no audio worth the name: lame
// writes 834 bytes of headers for an empty input, and a tenth of a second
// of sound takes about 1.6 KB.
constexpr qint64 minimumAudioBytes = 2048;

// Bytes that `seconds` of recording take at 128 kbit/s.
constexpr qint64 recordingBytes(qint64 seconds)
{
    return seconds * 128000 / 8;
}

// Free bytes for an unprivileged writer on the file system holding `path`
// (or the nearest existing folder above it); -1 when unknown.
qint64 freeBytes(const QString &path);

} // namespace recording
