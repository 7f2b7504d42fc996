// The station hears what it records: real programs against a PulseAudio
// server of each test's own, whose input the test silences.
#include "app/real_station.h"

#include "support/private_pulse.h"
#include "support/test_signals.h"

#include <QElapsedTimer>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Set by main: the test runs in a mount namespace of its own and may mount.
bool g_canMount = false;

// The newest `seconds` of the recording that the label names hold silence.
bool silentNow(const Station &s, const QLabel *label, double seconds)
{
    const recording::AudioLevel level = recording::recentLevel(shownFile(s, label), seconds);
    return level.known && level.loudestFrameDb < recording::silenceBelowDb;
}

} // namespace

class TestSilenceAlarm : public QObject
{
    Q_OBJECT

private slots:
    void answerGoingSilentWarns();
    void shiftWithPauseDoesNotWarn();
    void soundTestWithNothingPlayingIsRefused();
    void staleTestFileCannotPass();
};

void TestSilenceAlarm::answerGoingSilentWarns()
{
    PrivatePulse pulse;
    QVERIFY(pulse.started());
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;
    realReady(s);
    startShift(s);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    QVERIFY(waitForSound(s, a.LabelStudentFileAddress, 3));

    QElapsedTimer sinceMuted;
    qint64 answerWarnedAt = -1;
    s.boxes.answer(QStringLiteral("В записи ответа"), QMessageBox::Ok, [&] {
        if (answerWarnedAt < 0)
            answerWarnedAt = sinceMuted.elapsed();
        return true;
    });
    // The shift hears the same silent input and says so too.
    s.boxes.answer(QStringLiteral("В записи смены"), QMessageBox::Ok);
    // The mute itself is told at once, from the sound server; the alarm
    // here is the one that hears the recordings.
    s.boxes.answerEvery(QStringLiteral("Звук микрофона"), QMessageBox::Ok);
    QVERIFY(pulse.mute(true));
    sinceMuted.start();
    QTRY_VERIFY_WITH_TIMEOUT(s.boxes.pending() == 0, 30000);
    qInfo("the answer's warning came %lld ms after the mute", answerWarnedAt);
    QVERIFY2(answerWarnedAt >= 0 && answerWarnedAt <= 20000,
             qPrintable(QString::number(answerWarnedAt)));
    // Not before the silence has lasted longer than a speaker's pause.
    QVERIFY2(answerWarnedAt >= 15000, qPrintable(QString::number(answerWarnedAt)));

    ModalAnswerer::Box box;
    for (const ModalAnswerer::Box &seen : s.boxes.seen())
        if (seen.text.contains(QStringLiteral("В записи ответа")))
            box = seen;
    QCOMPARE(box.title, QStringLiteral("Внимание!"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    for (const QString &named : {QStringLiteral("записи ответа"), QStringLiteral("микрофон"),
                                 QStringLiteral("PulseAudio"), QStringLiteral("звук не отключён"),
                                 shownFile(s, a.LabelStudentFileAddress)})
        QVERIFY2(box.text.contains(named), qPrintable(box.text));

    // One warning for one stretch of silence, however long it lasts.
    QTest::qWait(4000);
    QCOMPARE(s.boxes.unexpected(), 0);
    QCOMPARE(phaseOf(a), QStringLiteral("Answering"));

    QVERIFY(pulse.mute(false));
    stopAnswer(s);
    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestSilenceAlarm::shiftWithPauseDoesNotWarn()
{
    PrivatePulse pulse;
    QVERIFY(pulse.started());
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;
    realReady(s);
    startShift(s);
    QVERIFY(waitForSound(s, a.LabelMainFileAddress, 3));

    // A speaker who says nothing for 15 s in a room without a sound. (The
    // mute that makes the pause is itself told, from the sound server.)
    s.boxes.answerEvery(QStringLiteral("Звук микрофона"), QMessageBox::Ok);
    QVERIFY(pulse.mute(true));
    QTest::qWait(12000);
    QVERIFY(silentNow(s, a.LabelMainFileAddress, 5)); // the pause is really in the recording
    QTest::qWait(3000);
    QVERIFY(pulse.mute(false));
    // Long enough for a warning about the pause to have come.
    QTest::qWait(8000);
    QVERIFY(!silentNow(s, a.LabelMainFileAddress, 2));

    QCOMPARE(s.boxes.unexpected(), 0);
    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestSilenceAlarm::soundTestWithNothingPlayingIsRefused()
{
    PrivatePulse pulse;
    QVERIFY(pulse.started());
    QVERIFY(pulse.stopTone());
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;
    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Тестовая запись не прошла"), QMessageBox::Ok, [&] {
        return !processRunning(QStringLiteral("ffplay"));
    });
    hurrySoundTest(s);

    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0); // no quality question
    const ModalAnswerer::Box box = s.boxes.seen().last();
    QCOMPARE(box.icon, QMessageBox::Warning);
    // The level found, and what to check.
    for (const QString &named : {QStringLiteral("тишина"), QStringLiteral("−96 дБ"),
                                 QStringLiteral("микрофон"), QStringLiteral("PulseAudio")})
        QVERIFY2(box.text.contains(named), qPrintable(box.text));
    QCOMPARE(phaseOf(a), QStringLiteral("Untested"));
    QCOMPARE(a.LabelTestInfo->text(), QStringLiteral("Тестовая запись не выполнялась!"));
    QCOMPARE(a.LabelTestInfo->styleSheet(), QStringLiteral("color: rgb(255, 85, 0);"));
    QVERIFY(!processRunning(QStringLiteral("ffplay")));
}

void TestSilenceAlarm::staleTestFileCannotPass()
{
    if (!g_canMount)
        QSKIP("needs a mount namespace of its own (run as root)");
    PrivatePulse pulse;
    QVERIFY(pulse.started());
    QVERIFY(pulse.stopTone());
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;

    // A good test from before, in a file that nothing may replace: the
    // capture could not overwrite it, and it must not pass for a new test.
    const QString stale = a.disk.testRecordingPath();
    QVERIFY(encodeMp3(cdAudio(Signal::Tone, -20, 9), stale));
    const QByteArray where = QFile::encodeName(stale);
    QCOMPARE(::mount(where.constData(), where.constData(), nullptr, MS_BIND, nullptr), 0);
    struct Unmount {
        QByteArray where;
        ~Unmount() { ::umount2(where.constData(), MNT_DETACH); }
    } unmountAtEnd{where};
    QCOMPARE(::mount(nullptr, where.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                     nullptr),
             0);

    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("прошлую тестовую запись"), QMessageBox::Ok);
    hurrySoundTest(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0); // no quality question
    QVERIFY2(s.boxes.seen().last().text.contains(stale), qPrintable(s.boxes.seen().last().text));
    QCOMPARE(phaseOf(a), QStringLiteral("Untested"));
    QVERIFY(!processRunning(QStringLiteral("arecord")));
    QVERIFY(!processRunning(QStringLiteral("ffplay")));
}

int main(int argc, char **argv)
{
    // A mount namespace of its own, made before Qt starts any thread, lets
    // a test pin a file in place without touching the machine.
    if (geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0)
        g_canMount = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QApplication app(argc, argv);
    TestSilenceAlarm test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_silence_alarm.moc"
