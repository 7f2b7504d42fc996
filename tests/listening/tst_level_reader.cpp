// The level of the station's own MP3s, made here by the real lame from
// signals of known level.
#include "listening/level_reader.h"
#include "support/test_signals.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace recording;
using namespace testsupport;

Q_DECLARE_METATYPE(testsupport::Signal)

namespace {
constexpr double kUnchecked = 1.0; // no expected level (dBFS never goes above 0)
} // namespace

class TestLevelReader : public QObject
{
    Q_OBJECT

private slots:
    void level_data();
    void level();
};

void TestLevelReader::level_data()
{
    QTest::addColumn<QByteArray>("pcm");      // encoded by lame ...
    QTest::addColumn<QByteArray>("raw");      // ... or, when not empty, these bytes as the file
    QTest::addColumn<bool>("stillWriting");   // lame still running, its input open
    QTest::addColumn<int>("cutBytes");        // taken off the end of the MP3
    QTest::addColumn<double>("seconds");      // newest seconds measured
    QTest::addColumn<bool>("known");
    QTest::addColumn<double>("rmsDb");
    QTest::addColumn<double>("peakDb");

    const QByteArray tone = cdAudio(Signal::Tone, -10, 4);
    const QByteArray silence = cdAudio(Signal::Silence, 0, 4);
    const double floor = AudioLevel::silenceFloorDb;
    const QByteArray none;
    QTest::newRow("tone at -10 dBFS") << tone << none << false << 0 << 3.0 << true << -10.0 << -7.0;
    // lame keeps nothing above 16-17 kHz: white noise loses about 1.5 dB.
    QTest::newRow("noise at -60 dBFS") << cdAudio(Signal::Noise, -60, 4) << none << false << 0
                                       << 3.0 << true << -61.0 << kUnchecked;
    QTest::newRow("digital silence") << silence << none << false << 0 << 3.0 << true << floor
                                     << floor;
    QTest::newRow("cut in the middle of a frame")
        << tone << none << false << 209 << 3.0 << true << -10.0 << -7.0;
    // lame writes 4 KiB at a time: the last frame on disk is usually cut.
    QTest::newRow("still being written") << cdAudio(Signal::Tone, -20, 8) << none << true << 0
                                         << 2.0 << true << -20.0 << -17.0;
    // The window is the newest part: the decoder starts mid-stream there.
    QTest::newRow("newest 2 s: tone after silence")
        << silence + tone << none << false << 0 << 2.0 << true << -10.0 << -7.0;
    QTest::newRow("newest 2 s: silence after tone")
        << tone + silence << none << false << 0 << 2.0 << true << floor << floor;
    QTest::newRow("whole file: silence, then tone")
        << silence + tone << none << false << 0 << 60.0 << true << -13.0 << -7.0;
    // Not known is not silent: nothing may be concluded from these.
    QTest::newRow("too short to judge") << cdAudio(Signal::Tone, -10, 0.05) << none << false << 0
                                        << 3.0 << false << kUnchecked << kUnchecked;
    QTest::newRow("not an MP3") << none << QByteArray("ID3" + QByteArray(40000, ' ')) << false
                                << 0 << 2.0 << false << kUnchecked << kUnchecked;
    QTest::newRow("no file") << none << none << false << 0 << 2.0 << false << kUnchecked
                             << kUnchecked;
}

void TestLevelReader::level()
{
    QFETCH(QByteArray, pcm);
    QFETCH(QByteArray, raw);
    QFETCH(bool, stillWriting);
    QFETCH(int, cutBytes);
    QFETCH(double, seconds);
    QFETCH(bool, known);
    QFETCH(double, rmsDb);
    QFETCH(double, peakDb);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.mp3"));
    QProcess lame;
    if (stillWriting) {
        lame.start(QStringLiteral("lame"),
                   {QStringLiteral("--quiet"), QStringLiteral("-r"), QStringLiteral("-"), path});
        QVERIFY(lame.waitForStarted(10000));
        lame.write(pcm);
        QTRY_VERIFY(QFileInfo(path).size() >= 3 * 16000);
        QCOMPARE(lame.state(), QProcess::Running);
    } else if (!raw.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(raw);
    } else if (!pcm.isEmpty()) {
        QVERIFY(encodeMp3(pcm, path));
    }
    if (cutBytes > 0)
        QVERIFY(QFile::resize(path, QFileInfo(path).size() - cutBytes));

    const AudioLevel level = recentLevel(path, seconds);
    if (stillWriting) {
        QCOMPARE(lame.state(), QProcess::Running); // measured while it was being written
        lame.closeWriteChannel();
        QVERIFY(lame.waitForFinished(30000));
    }
    QCOMPARE(level.known, known);
    if (!known)
        return;
    QVERIFY2(qAbs(level.rmsDb - rmsDb) <= 1.5, qPrintable(QString::number(level.rmsDb)));
    if (peakDb != kUnchecked)
        QVERIFY2(qAbs(level.peakDb - peakDb) <= 1.5, qPrintable(QString::number(level.peakDb)));
    QVERIFY(level.loudestFrameDb >= level.rmsDb - 0.01);
    // About the stretch asked for, or the whole file.
    const double expectedSeconds = qMin(seconds, pcm.size() / (4.0 * kCdRate));
    QVERIFY2(qAbs(level.seconds - expectedSeconds) < 0.5, qPrintable(QString::number(level.seconds)));
}

QTEST_GUILESS_MAIN(TestLevelReader)
#include "tst_level_reader.moc"
