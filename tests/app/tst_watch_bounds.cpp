// The station's watch times as the operator meets them. The tests shorten
// them through their own support library; the installed station has no way
// to, not even through the environment variable that once did.
#include "app/alarm_board.h"
#include "app/recording_session.h"
#include "listening/recording_watch.h"
#include "listening/voice_watch.h"
#include "support/test_support.h"
#include "support/watch_scale.h"

#include <QWidget>
#include <QtTest>

#include <memory>

using namespace testsupport;

namespace {

struct Bounds {
    int stallMs;
    double voicelessSeconds;
    double unrecordedAnswerSeconds;
    int alarmRepeatMs;
    int writerMs;
    int endingMs;
};

Bounds boundsNow()
{
    QWidget window;
    const AlarmBoard board(&window);
    return {recording::defaultStallMs(), recording::defaultVoicelessAlarmSeconds(),
            recording::unrecordedAnswerSeconds(), board.repeatInterval(),
            RecordingSession::writerWaitMs(), RecordingSession::endingBoundMs()};
}

} // namespace

class TestWatchBounds : public QObject
{
    Q_OBJECT

private slots:
    void stationBounds_data();
    void stationBounds();
    void testsShortenThem_data();
    void testsShortenThem();
};

void TestWatchBounds::stationBounds_data()
{
    QTest::addColumn<QByteArray>("oldVariable");
    QTest::newRow("nothing set") << QByteArray();
    // A station started with the variable the tests once used: a student's
    // pause of 10 s must not raise the minute's alarm.
    QTest::newRow("old test variable set") << QByteArray("0.1");
}

void TestWatchBounds::stationBounds()
{
    QFETCH(QByteArray, oldVariable);
    std::unique_ptr<EnvOverride> old;
    if (!oldVariable.isNull())
        old = std::make_unique<EnvOverride>("VORAREZIDIDEZ_TEST_WATCH_SCALE", oldVariable);
    const Bounds b = boundsNow();
    QCOMPARE(b.stallMs, 6000);                   // a capture that stopped writing
    QCOMPARE(b.voicelessSeconds, 60.0);          // an answer without a voice
    QCOMPARE(b.unrecordedAnswerSeconds, 120.0);  // voice while no answer records
    QCOMPARE(b.alarmRepeatMs, 90000);            // an alarm the operator closed
    QCOMPARE(b.writerMs, 5000);                  // lame's time to finish its file
    QCOMPARE(b.endingMs, 20000);                 // a close's wait for the saving
}

void TestWatchBounds::testsShortenThem_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<double>("voicelessSeconds");
    QTest::addColumn<double>("unrecordedAnswerSeconds");
    QTest::addColumn<int>("alarmRepeatMs");
    QTest::addColumn<int>("writerMs");
    QTest::addColumn<int>("endingMs");
    QTest::newRow("half") << 0.5 << 3000 << 30.0 << 60.0 << 45000 << 2500 << 10000;
    QTest::newRow("a tenth") << 0.1 << 600 << 6.0 << 12.0 << 9000 << 500 << 2000;
    // A factor that would lengthen a bound, or make it nothing, is none.
    QTest::newRow("above one") << 10.0 << 6000 << 60.0 << 120.0 << 90000 << 5000 << 20000;
    QTest::newRow("below a tenth") << 0.01 << 6000 << 60.0 << 120.0 << 90000 << 5000 << 20000;
    QTest::newRow("nothing") << 0.0 << 6000 << 60.0 << 120.0 << 90000 << 5000 << 20000;
    QTest::newRow("below nothing") << -0.5 << 6000 << 60.0 << 120.0 << 90000 << 5000 << 20000;
}

void TestWatchBounds::testsShortenThem()
{
    QFETCH(double, factor);
    QFETCH(int, stallMs);
    QFETCH(double, voicelessSeconds);
    QFETCH(double, unrecordedAnswerSeconds);
    QFETCH(int, alarmRepeatMs);
    QFETCH(int, writerMs);
    QFETCH(int, endingMs);
    {
        const ScaledWatches scaled(factor);
        const Bounds b = boundsNow();
        QCOMPARE(b.stallMs, stallMs);
        QCOMPARE(b.voicelessSeconds, voicelessSeconds);
        QCOMPARE(b.unrecordedAnswerSeconds, unrecordedAnswerSeconds);
        QCOMPARE(b.alarmRepeatMs, alarmRepeatMs);
        QCOMPARE(b.writerMs, writerMs);
        QCOMPARE(b.endingMs, endingMs);
    }
    // And back to the station's own once the test is over.
    const Bounds after = boundsNow();
    QCOMPARE(after.stallMs, 6000);
    QCOMPARE(after.alarmRepeatMs, 90000);
    QCOMPARE(after.writerMs, 5000);
    QCOMPARE(after.endingMs, 20000);
}

QTEST_MAIN(TestWatchBounds)
#include "tst_watch_bounds.moc"
