// The voice detector on speech, noise and hum (tests/sound/voice-fixture.sh):
// first on whole recordings, encoded as an answer's capture encodes them,
// for the figures the saving and the check judge; then the watch on a real
// capture, which ffmpeg records, as an answer does, from a PulseAudio server
// of the test's own into which the test plays the sound.
#include "capture/external_tools.h"
#include "handover/speech_check.h"
#include "listening/voice_survey.h"
#include "listening/voice_watch.h"
#include "records/created_file.h"
#include "support/process_wait.h"
#include "support/voice_fixture.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// The watch's alarm in the live cases: long enough that a student's pause
// of 20 s, looked at every 5 s, stays under it; short enough that the
// cases fit in a few minutes. The station waits a minute.
constexpr double kTestAlarmSeconds = 40.0;

} // namespace

class TestVoiceWatch : public QObject
{
    Q_OBJECT

private slots:
    void judgesWholeRecordings_data();
    void judgesWholeRecordings();
    void warnsOnlyWithoutAVoice();
};

void TestVoiceWatch::judgesWholeRecordings_data()
{
    // The speech found against the fixture's speaking time, and the least
    // dB it must stand over the background. Where no student speaks, not
    // even the 0.3 s that makes a window of the running watch "voice" may be
    // found in the whole recording: the warning would never come.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("leastShare");
    QTest::addColumn<double>("mostShare");
    QTest::addColumn<double>("leastDb");
    QTest::newRow("speech over a quiet room") << "speech" << 0.9 << 1.1 << 30.0;
    QTest::newRow("speech with pauses of 20 s") << "speech-pauses" << 0.9 << 1.1 << 30.0;
    QTest::newRow("speech under pink noise 10 dB below") << "speech-noise" << 0.7 << 1.1 << 8.0;
    // The fixture knows the first speaker's time; the second adds to it.
    QTest::newRow("two voices at once") << "two-voices" << 0.9 << 2.0 << 30.0;
    QTest::newRow("a whisper at -32 dBFS") << "whisper" << 0.8 << 1.1 << 20.0;
    QTest::newRow("a far speaker at -40 dBFS") << "far" << 0.8 << 1.1 << 12.0;
    QTest::newRow("speech over a loud fan 6 dB below") << "speech-fan" << 0.8 << 1.1 << 8.0;
    // A ground loop's hum under the voice holds its pitch between the words.
    QTest::newRow("speech over a mains hum 15 dB below") << "speech-then-hum" << 0.8 << 1.1 << 8.0;
    QTest::newRow("50 Hz hum at -50 dBFS") << "hum-quiet" << 0.0 << 0.0 << 0.0;
    QTest::newRow("50 Hz hum at -37 dBFS") << "hum" << 0.0 << 0.0 << 0.0;
    QTest::newRow("50 Hz hum at -10 dBFS") << "hum-loud" << 0.0 << 0.0 << 0.0;
    QTest::newRow("two hums beating") << "hum-beats" << 0.0 << 0.0 << 0.0;
    QTest::newRow("instrumental music") << "music" << 0.0 << 0.0 << 0.0;
    QTest::newRow("a plucked melody") << "pluck" << 0.0 << 0.0 << 0.0;
    QTest::newRow("a fan") << "fan" << 0.0 << 0.0 << 0.0;
    QTest::newRow("a radio in the corridor") << "radio" << 0.0 << 0.0 << 0.0;
    QTest::newRow("pink noise alone at -40 dBFS") << "pink" << 0.0 << 0.0 << 0.0;
    QTest::newRow("quiet room at -60 dBFS") << "room" << 0.0 << 0.0 << 0.0;
}

void TestVoiceWatch::judgesWholeRecordings()
{
    QFETCH(QString, kind);
    QFETCH(double, leastShare);
    QFETCH(double, mostShare);
    QFETCH(double, leastDb);
    constexpr int kSeconds = 90;

    QTemporaryDir dir;
    double spoken = 0;
    const QString wav = voiceFixture(dir.path(), kind, kSeconds, &spoken);
    QVERIFY2(!wav.isEmpty(), "the sound could not be made");
    const QString mp3 = dir.filePath(QStringLiteral("answer.mp3"));
    QCOMPARE(runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                QStringLiteral("-i"), wav, QStringLiteral("-ac"),
                                                QStringLiteral("2"), QStringLiteral("-y"), mp3}),
             0);

    recording::VoiceListener listener;
    const recording::VoiceFigures figures = listener.ofFile(mp3);
    QVERIFY(figures.known);
    qInfo("%s: %.1f s of speech found in %.1f s, %.1f dB over the background; %.1f s spoken",
          qPrintable(kind), figures.voiceSeconds, figures.seconds, figures.overBackgroundDb, spoken);
    QVERIFY(qAbs(figures.seconds - kSeconds) < 1);
    if (spoken > 0) {
        QVERIFY(figures.voiceSeconds >= spoken * leastShare);
        QVERIFY(figures.voiceSeconds <= spoken * mostShare + 0.5);
        QVERIFY(figures.overBackgroundDb >= leastDb);
    } else {
        QVERIFY2(figures.voiceSeconds < recording::VoiceWatch::fewestVoiceSeconds,
                 qPrintable(QString::number(figures.voiceSeconds)));
    }
}

namespace {

// One live case: a room of its own (a PulseAudio server of its own, the
// sound playing into it, an answer's capture and a watch on its file).
struct Room {
    QString kind;
    // When the warning must come, in seconds after the capture started;
    // -1: never, over `listen` seconds.
    int warnFrom = -1;
    int warnBy = -1;
    int listen = 0;

    std::unique_ptr<PrivatePulse> pulse;
    std::unique_ptr<SinkPlayer> player;
    recording::CreatedFile file;
    recording::Launch capture;
    std::unique_ptr<recording::VoiceWatch> watch;
    QElapsedTimer clock;
    qint64 warnedAt = -1;
    int warnings = 0;

    // Starts it all; the sound starts once the capture records. The server
    // is the one PULSE_SERVER names while the room lives, for the programs
    // started meanwhile.
    void open(const QString &folder)
    {
        const QString wav = voiceFixture(folder, kind, listen);
        QVERIFY2(!wav.isEmpty(), "the sound could not be made");
        pulse.reset(new PrivatePulse);
        QVERIFY(pulse->started());
        QVERIFY(pulse->stopTone()); // only the fixture is heard
        const int dir = ::open(QFile::encodeName(folder).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        file = recording::createNewIn(dir, folder, kind + QStringLiteral(".mp3"));
        ::close(dir);
        QVERIFY(file.ok());
        capture = recording::startAnswerCapture(file.path(), file.fd());
        QVERIFY(capture.started);
        QTRY_VERIFY(QFileInfo(file.path()).size() > 0);
        player.reset(new SinkPlayer(wav));
        QVERIFY(player->started());
        watch.reset(new recording::VoiceWatch(kTestAlarmSeconds));
        watch->start(file.path(), file.fd());
        clock.start();
    }
    bool listening() const { return clock.isValid() && clock.elapsed() < listen * 1000; }
    void tick()
    {
        if (!listening() || !watch->tick())
            return;
        ++warnings;
        if (warnedAt < 0)
            warnedAt = clock.elapsed();
    }
    void close()
    {
        if (watch)
            watch->stop();
        if (capture.started) {
            recording::stopCapture(capture);
            QVERIFY(testsupport::waitForExit(capture.handle, 5000));
        }
        player.reset();
        pulse.reset();
    }
};

} // namespace

void TestVoiceWatch::warnsOnlyWithoutAVoice()
{
    // The rooms are heard at once, each by a capture of its own: the cases
    // take as long as the longest of them, not as all of them together.
    std::vector<Room> rooms(3);
    rooms[0].kind = QStringLiteral("speech-pauses");
    rooms[0].listen = 75;
    // Nothing but sound from the start: due at the alarm's time, told at
    // the first look after it (one every 5 s).
    rooms[1].kind = QStringLiteral("hum");
    rooms[1].warnFrom = 40;
    rooms[1].warnBy = 50;
    rooms[1].listen = 55;
    // The last sentence ends before 20 s; the warning comes the alarm's
    // time after the last look that heard it.
    rooms[2].kind = QStringLiteral("speech-then-hum");
    rooms[2].warnFrom = 55;
    rooms[2].warnBy = 70;
    rooms[2].listen = 75;

    QTemporaryDir dir;
    // Each server named in PULSE_SERVER while its programs start; closed in
    // the reverse order, so that each restores what the one before it set.
    struct CloseAll {
        std::vector<Room> &rooms;
        ~CloseAll()
        {
            for (auto room = rooms.rbegin(); room != rooms.rend(); ++room)
                room->close();
        }
    } closeAll{rooms};
    for (Room &room : rooms) {
        room.open(dir.path());
        if (QTest::currentTestFailed())
            return;
    }
    while (std::any_of(rooms.cbegin(), rooms.cend(), [](const Room &r) { return r.listening(); })) {
        QTest::qWait(1000);
        for (Room &room : rooms)
            room.tick();
    }

    for (const Room &room : rooms) {
        const QVector<recording::VoicelessStretch> &stretches = room.watch->stretches();
        qInfo("%s: warned at %lld ms; voiceless for %.1f s at the end", qPrintable(room.kind),
              room.warnedAt, stretches.isEmpty() ? 0.0 : stretches.last().seconds);
        const QByteArray what = room.kind.toUtf8() + ": " + QByteArray::number(room.warnedAt);
        if (room.warnFrom < 0) {
            QVERIFY2(room.warnedAt < 0 && stretches.isEmpty(), what.constData());
            continue;
        }
        QVERIFY2(room.warnedAt >= room.warnFrom * 1000 && room.warnedAt <= room.warnBy * 1000,
                 what.constData());
        // Once per stretch, which lasts on to the end.
        QVERIFY2(room.warnings == 1 && stretches.size() == 1, what.constData());
        QVERIFY2(stretches[0].seconds >= kTestAlarmSeconds, what.constData());
    }
}

int main(int argc, char **argv)
{
    // The fixtures and the live rooms take minutes: more than QtTest's five
    // for one function, on a loaded machine.
    qputenv("QTEST_FUNCTION_TIMEOUT", "1200000");
    QCoreApplication app(argc, argv);
    TestVoiceWatch test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_voice_watch.moc"
