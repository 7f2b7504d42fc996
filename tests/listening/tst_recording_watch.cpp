#include "listening/recording_watch.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace recording;

class TestRecordingWatch : public QObject
{
    Q_OBJECT

private slots:
    void stall_data();
    void stall();
    void restartForgetsTheLastRecording();
    void writerGoneFiresAtOnce();
    void freeSpace();
};

void TestRecordingWatch::stall_data()
{
    QTest::addColumn<int>("growForMs");  // how long the file keeps growing
    QTest::addColumn<bool>("create");    // whether the file appears at all
    QTest::addColumn<bool>("fires");
    QTest::newRow("never appears") << 0 << false << true;
    QTest::newRow("appears empty and stays so") << 0 << true << true;
    QTest::newRow("grows, then stops") << 400 << true << true;
    QTest::newRow("keeps growing") << 100000 << true << false;
}

void TestRecordingWatch::stall()
{
    QFETCH(int, growForMs);
    QFETCH(bool, create);
    QFETCH(bool, fires);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("answer.mp3")));
    if (create)
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));

    const int stallMs = 300;
    RecordingWatch watch(stallMs);
    watch.start(file.fileName());
    QElapsedTimer clock;
    clock.start();
    int fired = 0;
    // Ticks come faster than the stall time here; a tick finds the file
    // unchanged many times before the stall counts.
    while (clock.elapsed() < 1500) {
        if (create && clock.elapsed() < growForMs)
            file.write("frame");
        fired += watch.tick();
        QTest::qWait(50);
    }
    QCOMPARE(fired, fires ? 1 : 0);
}

void TestRecordingWatch::restartForgetsTheLastRecording()
{
    QTemporaryDir dir;
    RecordingWatch watch(100);
    // tick() answers true only once, so the waits keep what it said.
    bool fired = false;
    watch.start(dir.filePath(QStringLiteral("first.mp3")));
    QTRY_VERIFY(fired = fired || watch.tick());
    QVERIFY(!watch.tick()); // once per recording
    watch.stop();
    QVERIFY(!watch.tick());
    watch.start(dir.filePath(QStringLiteral("second.mp3")));
    QVERIFY(!watch.tick()); // a fresh recording has its own grace time
    fired = false;
    QTRY_VERIFY(fired = fired || watch.tick());
}

void TestRecordingWatch::writerGoneFiresAtOnce()
{
    QTemporaryDir dir;
    RecordingWatch watch(60000);
    watch.start(dir.filePath(QStringLiteral("shift.mp3")));
    QVERIFY(!watch.tick(true));
    QVERIFY(watch.tick(false)); // no need to wait for the file to stall
    QVERIFY(!watch.tick(false));
    QVERIFY(!watch.tick(true));
}

void TestRecordingWatch::freeSpace()
{
    QTemporaryDir dir;
    const qint64 here = freeBytes(dir.path());
    QVERIFY(here > 0);
    // A folder that does not exist yet is judged by the nearest one above.
    const qint64 below = freeBytes(dir.path() + QStringLiteral("/Музыка/ТАЛВО/"));
    QVERIFY(below > 0);
    QVERIFY(qAbs(below - here) < 64 * 1024 * 1024);
    QCOMPARE(recordingBytes(3 * 3600), qint64(172800000));
}

QTEST_GUILESS_MAIN(TestRecordingWatch)
#include "tst_recording_watch.moc"
