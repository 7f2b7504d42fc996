// The watcher finds the inputs of the real captures on a real PulseAudio
// server of the test's own, and finds the server again after it restarts.
#include "capture/external_tools.h"
#include "listening/input_guard.h"
#include "listening/source_watch.h"
#include "support/private_pulse.h"
#include "support/process_wait.h"

#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

using namespace testsupport;
using recording::InputSource;

class TestSourceWatch : public QObject
{
    Q_OBJECT

private slots:
    void findsEachCaptureByItsId();
    void findsTheServerAgainAfterARestart();
    void noServerIsNoFault();
};

namespace {

struct Captures {
    QTemporaryDir dir;
    recording::Pipeline shift;
    recording::Launch answer;
    Captures()
    {
        shift = recording::startCapturePipeline(dir.filePath(QStringLiteral("shift.mp3")));
        answer = recording::startAnswerCapture(dir.filePath(QStringLiteral("answer.mp3")));
    }
    ~Captures()
    {
        recording::stopCapture(shift);
        recording::stopCapture(answer);
        waitForExit(shift.lame.handle, 5000);
        waitForExit(answer.handle, 5000);
    }
};

} // namespace

void TestSourceWatch::findsEachCaptureByItsId()
{
    PrivatePulse pulse;
    QVERIFY(pulse.started());
    recording::SourceWatch watch;
    watch.start();
    QTRY_VERIFY(watch.connected());
    InputSource input;
    QVERIFY(watch.defaultInput(&input));
    QCOMPARE(input.name, QStringLiteral("null.monitor"));

    Captures captures;
    QVERIFY(captures.shift.started() && captures.answer.started);
    // arecord reaches the server through the ALSA plugin inside it: the
    // stream carries arecord's own id, not lame's.
    for (pid_t pid : {captures.shift.arecord.pid, captures.answer.pid}) {
        QTRY_VERIFY_WITH_TIMEOUT(watch.inputOf(pid, &input), 5000);
        QCOMPARE(input.name, QStringLiteral("null.monitor"));
        QVERIFY(input.monitor);
        QVERIFY(!input.muted);
        QCOMPARE(input.volumePercent, 100);
        QVERIFY(!input.description.isEmpty());
    }
    QVERIFY(!watch.inputOf(captures.shift.lame.pid, &input));

    QVERIFY(pulse.pactl({QStringLiteral("set-source-volume"), QStringLiteral("null.monitor"),
                         QStringLiteral("37%")}));
    QTRY_VERIFY_WITH_TIMEOUT(watch.inputOf(captures.answer.pid, &input) &&
                                 input.volumePercent == 37,
                             3000);
    // An ended capture's input is still known.
    const pid_t answer = captures.answer.pid;
    recording::stopCapture(captures.answer);
    QTRY_VERIFY_WITH_TIMEOUT(!watch.inputOf(answer, &input), 5000);
    QVERIFY(watch.lastInputOf(answer, &input));
    QCOMPARE(input.name, QStringLiteral("null.monitor"));
    QCOMPARE(input.volumePercent, 37);

    // Where the next capture would go. (A new default takes the running
    // captures along with it on newer servers, hence last.)
    QVERIFY(pulse.pactl({QStringLiteral("set-source-mute"), QStringLiteral("other.monitor"),
                         QStringLiteral("1")}));
    QVERIFY(pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("other.monitor")}));
    QTRY_VERIFY_WITH_TIMEOUT(watch.defaultInput(&input) &&
                                 input.name == QLatin1String("other.monitor") && input.muted,
                             3000);
}

void TestSourceWatch::findsTheServerAgainAfterARestart()
{
    PrivatePulse pulse;
    QVERIFY(pulse.started());
    recording::SourceWatch watch;
    watch.start();
    QTRY_VERIFY(watch.connected());
    Captures captures;
    recording::InputGuard guard;
    guard.start(captures.answer.pid);
    connect(&watch, &recording::SourceWatch::changed, this, [&] { guard.update(watch); });
    QTRY_VERIFY_WITH_TIMEOUT(guard.seen(), 5000);

    QVERIFY(pulse.stop());
    QTRY_VERIFY_WITH_TIMEOUT(!watch.connected(), 3000);
    QCOMPARE(guard.fault(), recording::InputFault::ServerGone);
    QVERIFY(pulse.restart());
    QTRY_VERIFY_WITH_TIMEOUT(watch.connected(), 5000);
    QCOMPARE(watch.reconnections(), 1);
    InputSource input;
    QVERIFY(watch.defaultInput(&input));
    QCOMPARE(input.name, QStringLiteral("null.monitor"));
    // The stretch without a server ended when it came back.
    guard.stop();
    const QList<recording::InputStretch> stretches = guard.stretches();
    QVERIFY(!stretches.isEmpty());
    QCOMPARE(stretches.first().fault, recording::InputFault::ServerGone);
}

void TestSourceWatch::noServerIsNoFault()
{
    EnvOverride noServer("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    recording::SourceWatch watch;
    QSignalSpy changes(&watch, &recording::SourceWatch::changed);
    watch.start();
    QTRY_COMPARE(changes.count(), 1);
    QVERIFY(!watch.connected());
    recording::InputGuard guard;
    guard.start(::getpid());
    QVERIFY(!guard.update(watch));
    QCOMPARE(guard.fault(), recording::InputFault::None);
    // Retrying costs no further news while the server stays away.
    QTest::qWait(4500);
    QCOMPARE(changes.count(), 1);
}

QTEST_GUILESS_MAIN(TestSourceWatch)

#include "tst_source_watch.moc"
