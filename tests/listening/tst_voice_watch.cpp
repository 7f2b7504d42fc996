// The voice watch on a real capture: ffmpeg records, as an answer does,
// from a PulseAudio server of the test's own into which the test plays
// Russian speech, noise and hum (tests/sound/voice-fixture.sh). Each row
// says whether the operator is warned, and what the whole file's figures
// come to.
#include "capture/external_tools.h"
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

class TestVoiceWatch : public QObject
{
    Q_OBJECT

private slots:
    void warnsOnlyWithoutAVoice_data();
    void warnsOnlyWithoutAVoice();
};

void TestVoiceWatch::warnsOnlyWithoutAVoice_data()
{
    QTest::addColumn<QString>("kind");
    // When the warning must come, in seconds after the capture started;
    // -1: never, over `listen` seconds.
    QTest::addColumn<int>("warnFrom");
    QTest::addColumn<int>("warnBy");
    QTest::addColumn<int>("listen");
    // The whole file's speech against the fixture's speaking time, and the
    // least dB it must stand over the background.
    QTest::addColumn<double>("leastShare");
    QTest::addColumn<double>("mostShare");
    QTest::addColumn<double>("leastDb");
    QTest::newRow("speech over a quiet room") << "speech" << -1 << -1 << 75 << 0.9 << 1.1 << 30.0;
    QTest::newRow("speech with pauses of 20 s")
        << "speech-pauses" << -1 << -1 << 75 << 0.9 << 1.1 << 30.0;
    QTest::newRow("speech under pink noise 10 dB below")
        << "speech-noise" << -1 << -1 << 75 << 0.7 << 1.1 << 8.0;
    // Nothing but sound from the start: due at 60 s, told at the first
    // look after it (one every 5 s).
    QTest::newRow("50 Hz hum alone") << "hum" << 60 << 70 << 70 << 0.0 << 0.0 << 0.0;
    QTest::newRow("pink noise alone at -40 dBFS") << "pink" << 60 << 70 << 70 << 0.0 << 0.0 << 0.0;
    QTest::newRow("silent room at -60 dBFS") << "room" << 60 << 70 << 70 << 0.0 << 0.0 << 0.0;
    // The last sentence ends before 20 s; the warning 60 s after the last
    // look that heard it.
    QTest::newRow("speech that stops while the hum goes on")
        << "speech-then-hum" << 75 << 90 << 95 << 0.8 << 1.1 << 8.0;
}

void TestVoiceWatch::warnsOnlyWithoutAVoice()
{
    QFETCH(QString, kind);
    QFETCH(int, warnFrom);
    QFETCH(int, warnBy);
    QFETCH(int, listen);
    QFETCH(double, leastShare);
    QFETCH(double, mostShare);
    QFETCH(double, leastDb);

    QTemporaryDir dir;
    double spoken = 0;
    const QString wav = voiceFixture(dir.path(), kind, listen, &spoken);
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
    recording::VoiceWatch watch;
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
    } else {
        QVERIFY2(warnedAt >= warnFrom * 1000 && warnedAt <= warnBy * 1000,
                 qPrintable(QString::number(warnedAt)));
        // Once per stretch, which lasts on to the end.
        QCOMPARE(warnings, 1);
        QCOMPARE(watch.stretches().size(), 1);
        QVERIFY(watch.stretches()[0].seconds >= recording::voicelessAlarmSeconds);
    }

    // The whole file, as the saving judges it.
    recording::VoiceListener listener;
    const recording::VoiceFigures figures = listener.ofFile(file.path());
    QVERIFY(figures.known);
    qInfo("%s: %.1f s of speech found in %.1f s, %.1f dB over the background; %.1f s spoken",
          qPrintable(kind), figures.voiceSeconds, figures.seconds, figures.overBackgroundDb, spoken);
    QVERIFY2(figures.seconds >= listen - 5, qPrintable(QString::number(figures.seconds)));
    QVERIFY(figures.voiceSeconds >= spoken * leastShare);
    QVERIFY(figures.voiceSeconds <= spoken * mostShare + 0.5);
    if (spoken > 0)
        QVERIFY(figures.overBackgroundDb >= leastDb);
}

int main(int argc, char **argv)
{
    // Each row listens for a minute and more: more than QtTest's five
    // minutes for the whole table.
    qputenv("QTEST_FUNCTION_TIMEOUT", "1200000");
    QCoreApplication app(argc, argv);
    TestVoiceWatch test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_voice_watch.moc"
