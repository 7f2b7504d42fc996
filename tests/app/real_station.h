#pragma once

// Driving the station with the real outside programs against the private
// PulseAudio server of the test run.

#include "app/station_fixture.h"
#include "support/media_probe.h"
#include "support/private_pulse.h"
#include "support/voice_fixture.h"

#include <QProcess>

#include <functional>

namespace testsupport {

// The real programs alone on PATH, less those named missing.
class RealPath
{
public:
    explicit RealPath(const QStringList &missing = {}) : m_oldPath(qgetenv("PATH"))
    {
        // ffprobe is the tests' own, for judging the recordings.
        for (const char *name : {"arecord", "lame", "ffmpeg", "ffplay", "ffprobe"}) {
            const QString program = QLatin1String(name);
            if (!missing.contains(program))
                QFile::link(QStandardPaths::findExecutable(program), m_dir.filePath(program));
        }
        qputenv("PATH", m_dir.path().toLocal8Bit());
    }
    ~RealPath() { qputenv("PATH", m_oldPath); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

// What a test does to its server before the station starts; false when
// that failed.
using PulseSetUp = std::function<bool(PrivatePulse &)>;
inline bool noTone(PrivatePulse &pulse) { return pulse.stopTone(); }

// A PulseAudio server of the test's own, set up by `setUp`, and the real
// programs on PATH: made before the station that uses them, gone after it.
struct RealSound {
    explicit RealSound(const PulseSetUp &setUp)
        : ready(pulse.started() && (!setUp || setUp(pulse)))
    {
    }
    PrivatePulse pulse;
    // The server started and set up; the test checks it first.
    const bool ready;
    RealPath path;
};

// A station on the real programs against a server of the test's own,
// whose null sink plays a tone unless `setUp` stops it.
struct PulseStation : RealSound, Station {
    explicit PulseStation(const PulseSetUp &setUp = {}) : RealSound(setUp) {}
};

// The same for a room that will hear `voice`, of voiceFixture's, made
// before the server starts; the test plays it into the sink when the time
// comes, and checks `ready` first.
struct VoiceFirst {
    VoiceFirst(const QString &kind, int seconds) : voice(kind, seconds) {}
    VoiceFile voice;
};
struct SpeakingStation : VoiceFirst, PulseStation {
    SpeakingStation(const QString &kind, int seconds)
        : VoiceFirst(kind, seconds), ready(!voice.wav.isEmpty() && PulseStation::ready)
    {
    }
    const bool ready;
};

// About a second of real sound (16 KB at 128 kbit/s).
constexpr qint64 kSecondOfSound = 16000;

// The sound test with the real capture, its nine ticks hurried once a
// second of sound is on disk. Leaves the quality question to `boxes`.
inline void hurrySoundTest(Station &s)
{
    click(s.app->BtnStartTestRecord);
    if (!s.app->timer_test_record->isActive())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(s.app->disk.testRecordingPath()).size() >= kSecondOfSound,
                             10000);
    while (s.app->timer_test_record->isActive())
        s.app->update_func();
    QTRY_COMPARE(s.app->step, 0);
}

inline void realReady(Station &s)
{
    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Вас устраивает качество записи?"), QMessageBox::Yes);
    hurrySoundTest(s);
}

// Waits until the file the label names holds about `seconds` of sound.
inline bool waitForSound(const Station &s, const QLabel *label, double seconds)
{
    const QString file = shownFile(s, label);
    QElapsedTimer t;
    t.start();
    while (QFileInfo(file).size() < qint64(seconds * kSecondOfSound) && t.elapsed() < 20000)
        QTest::qWait(100);
    return QFileInfo(file).size() >= qint64(seconds * kSecondOfSound);
}

// The station ready on the real programs and a shift recording; true once
// the shift holds about `seconds` of sound.
inline bool recordingAShift(Station &s, double seconds)
{
    realReady(s);
    startShift(s);
    return waitForSound(s, s.app->LabelMainFileAddress, seconds);
}

// The station ready on the real programs, a shift started and the answer of
// Петров Пётр of 9 А recording; true once that answer holds about `seconds`
// of sound.
inline bool recordingAnAnswer(Station &s, double seconds)
{
    realReady(s);
    startShift(s);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    return waitForSound(s, s.app->LabelStudentFileAddress, seconds);
}

// The station ready after its sound test on the server's tone, which then
// stops, so that the recordings hear only what the test plays into the
// sink; false when the tone could not be stopped.
inline bool readyThenQuiet(PulseStation &s)
{
    realReady(s);
    return s.pulse.stopTone();
}

} // namespace testsupport
