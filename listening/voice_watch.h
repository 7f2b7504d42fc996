#pragma once

#include "listening/voice_detector.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QVector>

#include <memory>

namespace recording {

// Seconds of a recording with sound and no voice after which the operator
// is warned: a student thinks aloud, pauses for 20 s, listens to a
// question, but an answer without a word for a minute is a microphone that
// does not hear the student.
constexpr double voicelessAlarmSeconds = 60.0;
// That minute, shortened by the tests' watch scale (watch_scale.h).
double defaultVoicelessAlarmSeconds();

// Seconds of voice, with no pause longer than a student's, after which a
// shift with no answer recording reminds the operator that an answer may be
// going on unrecorded (two minutes; shortened by the tests' watch scale,
// watch_scale.h).
double unrecordedAnswerSeconds();

// A stretch with sound and no voice long enough to have raised the alarm.
struct VoicelessStretch {
    QDateTime start; // by the local clock, when voice was last heard
    double seconds = 0;
};

// Listens for a voice in the file of a running capture, a little at a
// time: every `lookEverySeconds` the newest `windowSeconds` of the file
// are read (on the caller's thread: some 30 KB, from the page cache) and
// judged by the voice detector on a thread of the watch's own, which
// sleeps in between. Two seconds in five cost about 0.6 ms of CPU a second
// (bench/voice_cost), against 1.4 ms for every second: a voice is heard
// within a few looks, and the alarm needs a minute without one.
class VoiceWatch
{
public:
    static constexpr int lookEverySeconds = 5;
    static constexpr double windowSeconds = 2.0;
    // Speech in a window below this is a cough or a chair, not a voice.
    static constexpr double fewestVoiceSeconds = 0.3;

    explicit VoiceWatch(double alarmSeconds = defaultVoicelessAlarmSeconds());
    ~VoiceWatch();
    VoiceWatch(const VoiceWatch &) = delete;
    VoiceWatch &operator=(const VoiceWatch &) = delete;

    // Starts watching the recording at `path`, written through `writtenFd`
    // (the descriptor the capture was given; -1: by name, never through a
    // link), forgetting any earlier one.
    void start(const QString &path, int writtenFd = -1);
    void stop();
    bool active() const { return m_active; }

    // Called on each tick of the recording's timer. True once per stretch,
    // when the recording has held sound and no voice for
    // the alarm's seconds; a voice heard arms it again.
    bool tick();

    // The recording holds sound and no voice for the alarm's time now (the
    // stretch that tick() told of is still going on).
    bool alarming() const { return m_active && m_warned; }

    // Seconds for which a voice has been heard with no pause longer than
    // `longestPauseSeconds` (a student thinking), as of the last judgement;
    // 0 when the last voice is longer ago than that.
    double voicedSeconds() const;
    static constexpr double longestPauseSeconds = 25.0;

    // Forgets what was heard, keeping the file: the watch judges afresh
    // from now on, as from a start().
    void forgetHeard();

    // Seconds since a voice was last heard (or the recording began), as of
    // the last judgement; 0 while the newest window held no sound at all,
    // which is the silence watch's to tell.
    double voicelessSeconds() const;

    // The stretches that raised the alarm, oldest first; the last one may
    // still be going on. Kept after stop(), until the next start().
    const QVector<VoicelessStretch> &stretches() const { return m_stretches; }

private:
    class Worker;
    // The newest window of the file; empty when it cannot be read yet.
    QByteArray newestWindow();
    void heard(const VoiceFigures &figures, qint64 lookedAtMs);

    const double m_alarmSeconds;
    std::unique_ptr<Worker> m_worker;
    QString m_path;
    int m_fd = -1;
    bool m_active = false;
    QElapsedTimer m_clock;      // since start()
    qint64 m_nextLookMs = 0;    // on m_clock
    qint64 m_lastVoiceMs = 0;   // on m_clock: when a window last held a voice
    qint64 m_judgedAtMs = -1;   // on m_clock: the newest judged window's look
    qint64 m_voicedSinceMs = -1; // on m_clock: the first look of the voice going on
    bool m_soundNow = false;    // the newest judged window held sound
    bool m_warned = false;      // the stretch going on is in m_stretches
    QVector<VoicelessStretch> m_stretches;
};

} // namespace recording
