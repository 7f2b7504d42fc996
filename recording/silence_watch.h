#pragma once

#include "recording/level_reader.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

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

// Watches the sound in the file of a running capture. Each look decodes only
// what was added since the last one, newest part first, and stops at the
// first frame with sound: while there is sound a look decodes a few frames.
// Data that cannot be decoded counts as sound, so that nothing but a
// recording that really holds silence ever raises the alarm.
class SilenceWatch
{
public:
    // Starts watching `path`, forgetting any earlier recording.
    void start(const QString &path);
    void stop() { m_active = false; }
    bool active() const { return m_active; }

    // Called on each tick of the recording's timer. True once per stretch of
    // silence, when the recording has held silence for silenceAlarmSeconds;
    // sound coming back arms it again.
    bool tick();

    // Seconds of silence at the end of the recording, as of the last look.
    double silentSeconds() const;

    // The stretches of this recording that raised the alarm, oldest first;
    // the last one may still be going on. Kept after stop(), until the
    // next start(), so that the end of a recording can name them.
    const QVector<SilentStretch> &stretches() const { return m_stretches; }

private:
    QString m_path;
    qint64 m_checkedTo = 0;  // bytes of the file looked at so far
    qint64 m_soundUpTo = 0;  // where the last sound (or undecodable data) ends, at the latest
    bool m_warned = false; // the stretch going on is in m_stretches
    bool m_active = false;
    QVector<SilentStretch> m_stretches;
};

} // namespace recording
