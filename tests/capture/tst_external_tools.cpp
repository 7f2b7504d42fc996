// The real arecord, lame, ffmpeg and ffplay against a private
// PulseAudio server whose default source carries a 440 Hz tone: what the
// station records must hold that tone for as long as it recorded, and every
// program must end when the station tells it to.
//
// ctest starts the server (fixture "pulse") and sets PULSE_SERVER; run by
// hand without it, the test starts one of its own.

#include "capture/external_tools.h"
#include "capture/process_launcher.h"
#include "support/media_probe.h"
#include "support/process_wait.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

using namespace recording;
using testsupport::waitForExit;
using testsupport::meanVolumeDb;
using testsupport::mediaDurationSeconds;

namespace {

// The tone records at about -9 dB and silence at about -91 dB; anything
// above this holds the tone.
const double kToneThresholdDb = -40.0;

// Bounds for a program to end once told to; far above what it needs, they
// only keep a hung program from hanging the test.
const int kExitWaitMs = 30000;

// Runs a helper program to its end; true when it exited with code 0.
bool runHelper(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(kExitWaitMs) || !process.waitForFinished(120000))
        return false;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The streams currently playing into the private server, as pactl lists them.
QByteArray serverSinkInputs()
{
    QByteArray output;
    runHelper(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")},
              &output);
    return output;
}

bool ffplayIsPlaying()
{
    return serverSinkInputs().contains("application.process.binary = \"ffplay\"");
}

} // namespace

class TestExternalTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void captureRecordsUntilStopped_data();
    void captureRecordsUntilStopped();
    void killedAnswerCaptureKeepsItsAudio();
    void playbackEndsByItself();
    void playbackStopsWhenStopped();
    void captureThroughPassedDescriptor_data();
    void captureThroughPassedDescriptor();

private:
    QString makeTone(const QString &name, int seconds);
    // Notes a launch so that a failed case still ends what it started.
    Launch track(const Launch &launch)
    {
        if (launch.started)
            m_launched << launch;
        return launch;
    }

    QList<Launch> m_launched;

    QTemporaryDir m_dir;
    QString m_ownServerDir; // set when this test started the server itself
    QString m_shortTone;
    QString m_longTone;
};

void TestExternalTools::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The programs' messages go to a log of the test's own.
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("state"))));
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        m_ownServerDir = m_dir.filePath(QStringLiteral("pulse"));
        QByteArray output;
        QVERIFY2(runHelper(QStringLiteral(STATION_TEST_SOURCE_DIR "/sound/pulse-sandbox.sh"),
                           {QStringLiteral("start"), m_ownServerDir}, &output),
                 output.constData());
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_ownServerDir) + "/native");
    }

    // The server that answers is the private one, with the tone's monitor
    // as the default source.
    QByteArray info;
    QVERIFY2(runHelper(QStringLiteral("pactl"), {QStringLiteral("info")}, &info), info.constData());
    QVERIFY2(info.contains("Default Source: null.monitor"), info.constData());

    // MP3 files to play, like the recordings the station plays back.
    m_shortTone = makeTone(QStringLiteral("short"), 3);
    m_longTone = makeTone(QStringLiteral("long"), 120);
    QVERIFY(!m_shortTone.isEmpty() && !m_longTone.isEmpty());
}

void TestExternalTools::cleanup()
{
    // After a failure a capture may still run; it is ended through its own
    // handle, never by name.
    for (const Launch &launch : qAsConst(m_launched)) {
        if (launch.handle.signal(SIGKILL))
            waitForExit(launch.handle, kExitWaitMs);
    }
    m_launched.clear();
}

void TestExternalTools::cleanupTestCase()
{
    if (!m_ownServerDir.isEmpty())
        runHelper(QStringLiteral(STATION_TEST_SOURCE_DIR "/sound/pulse-sandbox.sh"),
                  {QStringLiteral("stop"), m_ownServerDir});
}

QString TestExternalTools::makeTone(const QString &name, int seconds)
{
    const QString wav = m_dir.filePath(name + QStringLiteral(".wav"));
    const QString mp3 = m_dir.filePath(name + QStringLiteral(".mp3"));
    QByteArray output;
    bool made = runHelper(QStringLiteral("sox"),
                          {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                           QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                           QStringLiteral("16"), wav, QStringLiteral("synth"),
                           QString::number(seconds), QStringLiteral("sine"), QStringLiteral("440")},
                          &output);
    if (made)
        made = runHelper(QStringLiteral("lame"), {QStringLiteral("--quiet"), wav, mp3}, &output);
    QFile::remove(wav);
    if (!made) {
        qWarning("making %s failed: %s", qPrintable(name), output.constData());
        return QString();
    }
    return mp3;
}

void TestExternalTools::captureRecordsUntilStopped_data()
{
    QTest::addColumn<QString>("program"); // the program that records
    QTest::addColumn<int>("captureMs");
    // Stopped by the station, or by a shutdown that sends SIGTERM to every
    // process of the session at once.
    QTest::addColumn<bool>("shutdown");

    QTest::newRow("arecord | lame") << "arecord" << 4000 << false;
    QTest::newRow("arecord | lame, shutdown") << "arecord" << 4000 << true;
    QTest::newRow("ffmpeg") << "ffmpeg" << 4000 << false;
}

void TestExternalTools::captureRecordsUntilStopped()
{
    QFETCH(QString, program);
    QFETCH(int, captureMs);
    QFETCH(bool, shutdown);

    const QString out = m_dir.filePath(program + QStringLiteral(" запись.mp3"));
    QFile::remove(out);

    Pipeline pipeline;
    Launch answer;
    QList<Launch> programs;
    QElapsedTimer capture;
    capture.start();
    if (program == QLatin1String("arecord")) {
        pipeline = startCapturePipeline(out);
        track(pipeline.lame);
        track(pipeline.arecord);
        QVERIFY2(pipeline.started(), qPrintable(pipeline.failedProgram()));
        programs << pipeline.arecord << pipeline.lame;
    } else {
        answer = track(startAnswerCapture(out));
        QVERIFY(answer.started);
        programs << answer;
    }
    // The recording's length, not a synchronisation: the capture runs this
    // long and its file must hold as much.
    QTest::qWait(captureMs);
    for (const Launch &launch : programs)
        QVERIFY(launch.alive());

    if (shutdown) {
        for (const Launch &launch : programs)
            QVERIFY(launch.handle.signal(SIGTERM));
    } else {
        QVERIFY(program == QLatin1String("arecord") ? stopCapture(pipeline)
                                                    : stopCapture(answer));
    }
    const double capturedSeconds = capture.elapsed() / 1000.0;
    // Every program of the capture ends, lame after arecord's end reaches it.
    for (const Launch &launch : programs)
        QVERIFY2(waitForExit(launch.handle, kExitWaitMs), qPrintable(launch.program));

    const double duration = mediaDurationSeconds(out);
    qInfo("%s: %.2f s in the file after %.2f s of capture", qPrintable(program), duration,
          capturedSeconds);
    QVERIFY2(qAbs(duration - capturedSeconds) <= 1.0,
             qPrintable(QStringLiteral("%1 s in the file after %2 s of capture")
                            .arg(duration)
                            .arg(capturedSeconds)));
    const double volume = meanVolumeDb(out);
    QVERIFY2(volume > kToneThresholdDb,
             qPrintable(QStringLiteral("mean volume %1 dB").arg(volume)));
    if (program == QLatin1String("arecord")) {
        // lame finished the file at the end of its input, whoever else got
        // the signal: its first frame carries the summary written last.
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(600).contains("Info"));
    }
}

void TestExternalTools::killedAnswerCaptureKeepsItsAudio()
{
    // A capture that never gets to finish its file (the station or the
    // machine went down) must still leave what it heard.
    const QString out = m_dir.filePath(QStringLiteral("оборванный ответ.mp3"));
    const int captureMs = 8000;
    const Launch launch = track(startAnswerCapture(out));
    QVERIFY(launch.started);
    QTest::qWait(captureMs);
    QVERIFY(launch.alive());
    QVERIFY(launch.handle.signal(SIGKILL));
    QVERIFY(waitForExit(launch.handle, kExitWaitMs));

    const double duration = mediaDurationSeconds(out);
    qInfo("%.2f s left by an ffmpeg killed after %.2f s", duration, captureMs / 1000.0);
    QVERIFY2(duration >= captureMs / 1000.0 / 2,
             qPrintable(QStringLiteral("%1 s left after %2 s of capture")
                            .arg(duration)
                            .arg(captureMs / 1000.0)));
    const double volume = meanVolumeDb(out);
    QVERIFY2(volume > kToneThresholdDb,
             qPrintable(QStringLiteral("mean volume %1 dB").arg(volume)));
}

void TestExternalTools::playbackEndsByItself()
{
    const Launch launch = track(startPlayback(m_shortTone));
    QVERIFY(launch.started);
    // It plays into the server, so it did not end for want of a sound card...
    QTRY_VERIFY_WITH_TIMEOUT(ffplayIsPlaying(), kExitWaitMs);
    // ...and leaves at the end of the file without being told.
    QVERIFY(waitForExit(launch.handle, 120000));
    QTRY_VERIFY(!ffplayIsPlaying());
}

void TestExternalTools::playbackStopsWhenStopped()
{
    // Two minutes of tone: it can only end this soon by being stopped.
    const Launch launch = track(startPlayback(m_longTone));
    QVERIFY(launch.started);
    QTRY_VERIFY_WITH_TIMEOUT(ffplayIsPlaying(), kExitWaitMs);

    QVERIFY(stopCapture(launch));
    QVERIFY(waitForExit(launch.handle, kExitWaitMs));
    QTRY_VERIFY(!ffplayIsPlaying());
    // Once it has ended there is nothing left to stop.
    QVERIFY(!stopCapture(launch));
}

void TestExternalTools::captureThroughPassedDescriptor_data()
{
    QTest::addColumn<QString>("program");

    QTest::newRow("arecord | lame") << "arecord";
    QTest::newRow("ffmpeg") << "ffmpeg";
}

void TestExternalTools::captureThroughPassedDescriptor()
{
    QFETCH(QString, program);

    // The station creates the file itself and hands it over: the path the
    // programs are told is only the descriptor, and a link put at the
    // recording's name beforehand would have made the creation fail.
    const QString out = m_dir.filePath(program + QStringLiteral(" через дескриптор.mp3"));
    QFile::remove(out);
    const int fd = ::open(QFile::encodeName(out).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);

    Pipeline pipeline;
    Launch answer;
    ProcessHandle writer;
    if (program == QLatin1String("arecord")) {
        pipeline = startCapturePipeline(QStringLiteral("/nonexistent/unused.mp3"), fd);
        track(pipeline.lame);
        track(pipeline.arecord);
        QVERIFY2(pipeline.started(), qPrintable(pipeline.failedProgram()));
        writer = pipeline.lame.handle;
    } else {
        answer = track(startAnswerCapture(QStringLiteral("/nonexistent/unused.mp3"), fd));
        QVERIFY(answer.started);
        writer = answer.handle;
    }
    // The station's own descriptor is not needed for the recording to go on.
    ::close(fd);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() >= 3 * 16000, kExitWaitMs);
    QVERIFY(writer.alive());
    QVERIFY(program == QLatin1String("arecord") ? stopCapture(pipeline) : stopCapture(answer));
    QVERIFY(waitForExit(writer, kExitWaitMs));

    const double duration = mediaDurationSeconds(out);
    QVERIFY2(duration >= 2.5, qPrintable(QStringLiteral("%1 s in the file").arg(duration)));
    const double volume = meanVolumeDb(out);
    QVERIFY2(volume > kToneThresholdDb,
             qPrintable(QStringLiteral("mean volume %1 dB").arg(volume)));
}

QTEST_GUILESS_MAIN(TestExternalTools)
#include "tst_external_tools.moc"
