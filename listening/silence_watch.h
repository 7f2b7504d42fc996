#pragma once

#include "listening/level_reader.h"
#include "records/mp3_frames.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <memory>
#include <vector>

#include <sys/types.h>

namespace recording {

// Below this, an MP3 frame holds no sound worth the name. Measured with the
// real programs on a private PulseAudio server (bench/level_cost on their
// MP3s): a muted source, a source with nothing playing and the null sink's
// monitor all record digital zeros (-96 dB here, -91 dB in ffmpeg's
// volumedetect), in ffmpeg's and in arecord | lame's files alike; white
// noise at -60 dBFS RMS (a quiet room) comes out of lame at -61.7 dB, its
// loudest frame at -61.1 dB, and even noise at -80 dBFS keeps its loudest
// frame at -81 dB. -80 dB leaves 20 dB to the quiet room and 16 dB to
// digital silence.
constexpr double silenceBelowDb = -80.0;

// Seconds of recorded silence after which the operator is warned. A speaker
// may pause for 15 s; the input going dead must be noticed within 20 s. The
// silence is measured in the file's own audio, not on the clock, so the
// writers' buffering does not stretch it: it is known to within half a
// second (the stretch one look decodes), the file lags the input by up to
// a quarter of a second (lame writes 4 KiB at a time; ffmpeg every packet)
// and the look comes once a second, so the warning comes 16.5-18.5 s after
// the input went silent, and a 15 s pause stays 1.5 s short of it.
constexpr double silenceAlarmSeconds = 16.5;

// A stretch of silence long enough to have raised the alarm.
struct SilentStretch {
    // When the silence began, by the local clock: the moment of the look
    // that first found it long enough, less its length then.
    QDateTime start;
    // Its length in the recording, as of the last look that still found
    // it: a stretch that has ended may be up to a look (a second) longer.
    double seconds = 0;
};

// Watches the sound in the file of a running capture. The file is opened
// once; each look reads only what was added since the last one and hands
// it to one libmpg123 feed handle, whose frames give the time (their
// samples, at any bit rate). The new frames are then judged newest half
// second first, stopping at the first with sound: while there is sound a
// look decodes a few frames. Data that cannot be decoded counts as sound,
// so that nothing but a recording that really holds silence raises the
// alarm. A file that shrinks is followed from its start again.
class SilenceWatch
{
public:
    SilenceWatch() = default;
    ~SilenceWatch();
    SilenceWatch(const SilenceWatch &) = delete;
    SilenceWatch &operator=(const SilenceWatch &) = delete;

    // Starts watching the recording at `path`, forgetting any earlier one.
    // With `writtenFd`, the descriptor the capture was given to write
    // through, the watch reads that very file whatever becomes of its name.
    // Without, it opens the file by name once it exists (never through a
    // link), and starts over on a new file that takes the name.
    void start(const QString &path, int writtenFd = -1);
    void stop();
    bool active() const { return m_active; }

    // Called on each tick of the recording's timer. True once per stretch of
    // silence, when the recording has held silence for silenceAlarmSeconds;
    // sound coming back arms it again.
    bool tick();

    // Seconds of silence at the end of the recording, as of the last look.
    double silentSeconds() const { return m_judgedTo - m_soundUpTo; }

    // The stretches of this recording that raised the alarm, oldest first;
    // the last one may still be going on. Kept after stop(), until the
    // next start(), so that the end of a recording can name them.
    const QVector<SilentStretch> &stretches() const { return m_stretches; }

private:
    bool openByName();
    void closeFile();
    void startOver();
    // Reads what was added to the file into the feed; false when the file
    // could not be looked at.
    bool readNew();
    // Judges the frames read since the last judgement.
    void judge();

    QString m_path;
    int m_fd = -1;
    bool m_byName = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::unique_ptr<Mp3FrameFeed> m_feed;
    Mp3Levels m_levels; // one decoder for every look
    // The file's bytes from m_bytesFrom up to what the feed has taken: the
    // frames not yet judged and the few before them that a decoder needs to
    // settle.
    QByteArray m_bytes;
    qint64 m_bytesFrom = 0;
    std::vector<Mp3Frame> m_unjudged;
    std::vector<Mp3Frame> m_settling; // the last frames judged, oldest first
    double m_timeOffset = 0;          // seconds of recording before the file was written anew
    double m_judgedTo = 0;            // seconds of recording judged
    double m_soundUpTo = 0; // where the last sound (or undecodable data) ends, at the latest
    bool m_warned = false;  // the stretch going on is in m_stretches
    bool m_active = false;
    QVector<SilentStretch> m_stretches;
};

} // namespace recording
