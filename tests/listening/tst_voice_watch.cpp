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
    void warnsOnlyWithoutAVoice_data();
    void warnsOnlyWithoutAVoice();
};

void TestVoiceWatch::judgesWholeRecordings_data()
{
    // The speech found against the fixture's speaking time, and the least
    // dB it must stand over the background. Where nothing is spoken, the
    // few frames of noise the detector takes for voice must stay far below
    // the share under which the check says "almost no speech".
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("leastShare");
    QTest::addColumn<double>("mostShare");
    QTest::addColumn<double>("leastDb");
    QTest::newRow("speech over a quiet room") << "speech" << 0.9 << 1.1 << 30.0;
    QTest::newRow("speech with pauses of 20 s") << "speech-pauses" << 0.9 << 1.1 << 30.0;
    QTest::newRow("speech under pink noise 10 dB below") << "speech-noise" << 0.7 << 1.1 << 8.0;
    QTest::newRow("50 Hz hum alone") << "hum" << 0.0 << 0.0 << 0.0;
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
        QVERIFY2(figures.voiceSeconds < recording::fewestSpeechShare * kSeconds / 3,
                 qPrintable(QString::number(figures.voiceSeconds)));
    }
}

void TestVoiceWatch::warnsOnlyWithoutAVoice_data()
{
    QTest::addColumn<QString>("kind");
    // When the warning must come, in seconds after the capture started;
    // -1: never, over `listen` seconds.
    QTest::addColumn<int>("warnFrom");
    QTest::addColumn<int>("warnBy");
    QTest::addColumn<int>("listen");
    QTest::newRow("speech with pauses of 20 s") << "speech-pauses" << -1 << -1 << 75;
    // Nothing but sound from the start: due at the alarm's time, told at
    // the first look after it (one every 5 s).
    QTest::newRow("50 Hz hum alone") << "hum" << 40 << 50 << 50;
    // The last sentence ends before 20 s; the warning comes the alarm's
    // time after the last look that heard it.
    QTest::newRow("speech that stops while the hum goes on")
        << "speech-then-hum" << 55 << 70 << 72;
}

void TestVoiceWatch::warnsOnlyWithoutAVoice()
{
    QFETCH(QString, kind);
    QFETCH(int, warnFrom);
    QFETCH(int, warnBy);
    QFETCH(int, listen);

    QTemporaryDir dir;
    const QString wav = voiceFixture(dir.path(), kind, listen);
    QVERIFY2(!wav.isEmpty(), "the sound could not be made");
    PrivatePulse pulse;
    QVERIFY(pulse.started());
    QVERIFY(pulse.stopTone()); // only the fixture is heard

    // The answer's capture, writing through the file made for it; the
    // sound starts once it records.
    const int folder = ::open(QFile::encodeName(dir.path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    recording::CreatedFile file =
        recording::createNewIn(folder, dir.path(), QStringLiteral("answer.mp3"));
    ::close(folder);
    QVERIFY(file.ok());
    const recording::Launch capture = recording::startAnswerCapture(file.path(), file.fd());
    QVERIFY(capture.started);
    QTRY_VERIFY(QFileInfo(file.path()).size() > 0);
    SinkPlayer player(wav);
    QVERIFY(player.started());
    recording::VoiceWatch watch(kTestAlarmSeconds);
    watch.start(file.path(), file.fd());

    QElapsedTimer clock;
    clock.start();
    qint64 warnedAt = -1;
    int warnings = 0;
    while (clock.elapsed() < listen * 1000) {
        QTest::qWait(1000);
        if (watch.tick()) {
            ++warnings;
            if (warnedAt < 0)
                warnedAt = clock.elapsed();
        }
    }
    watch.stop();
    recording::stopCapture(capture);
    QVERIFY(testsupport::waitForExit(capture.handle, 5000));
    qInfo("%s: warned at %lld ms; voiceless for %.1f s at the end", qPrintable(kind), warnedAt,
          watch.stretches().isEmpty() ? 0.0 : watch.stretches().last().seconds);

    if (warnFrom < 0) {
        QCOMPARE(warnedAt, qint64(-1));
        QVERIFY(watch.stretches().isEmpty());
        return;
    }
    QVERIFY2(warnedAt >= warnFrom * 1000 && warnedAt <= warnBy * 1000,
             qPrintable(QString::number(warnedAt)));
    // Once per stretch, which lasts on to the end.
    QCOMPARE(warnings, 1);
    QCOMPARE(watch.stretches().size(), 1);
    QVERIFY(watch.stretches()[0].seconds >= kTestAlarmSeconds);
}

int main(int argc, char **argv)
{
    // The live rows listen for a minute and more each: more than QtTest's
    // five minutes for the whole table.
    qputenv("QTEST_FUNCTION_TIMEOUT", "1200000");
    QCoreApplication app(argc, argv);
    TestVoiceWatch test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_voice_watch.moc"
