// The station hears what it records: real programs against a PulseAudio
// server of each test's own, whose input the test silences.
#include "app/real_station.h"

#include "support/private_pulse.h"
#include "support/test_signals.h"

#include <QElapsedTimer>
#include <QRegularExpression>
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

// The box that ended a recording names its silence as "с HH:MM:SS, N с";
// the first stretch it names, or an invalid time.
QPair<QTime, int> namedStretch(const QString &informative)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("с (\\d\\d:\\d\\d:\\d\\d), (\\d+) с")).match(informative);
    if (!m.hasMatch())
        return {QTime(), -1};
    return {QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss")), m.captured(2).toInt()};
}

ModalAnswerer::Box lastBoxSaying(const ModalAnswerer &boxes, const QString &fragment)
{
    ModalAnswerer::Box found{};
    for (const ModalAnswerer::Box &box : boxes.seen())
        if (box.text.contains(fragment))
            found = box;
    return found;
}


} // namespace

class TestSilenceAlarm : public QObject
{
    Q_OBJECT

private slots:
    void silenceStaysInView();
    void shiftWithPauseDoesNotWarn();
    void soundTestWithNothingPlayingIsRefused();
    void staleTestFileCannotPass();
};

void TestSilenceAlarm::silenceStaysInView()
{
    PulseStation s;
    QVERIFY(s.ready);
    ExampleApp &a = *s.app;
    // The reminder's interval, shortened so that it comes within the test.
    constexpr int kRepeatMs = 5000;
    a.alarms.setRepeatInterval(kRepeatMs);
    QVERIFY(recordingAnAnswer(s, 3));

    // The operator reads the first box for a few seconds, the reminder not.
    const QString kSilence = QStringLiteral("Микрофон не слышно");
    QElapsedTimer sinceMuted;
    qint64 firstAt = -1;
    qint64 secondAt = -1;
    s.boxes.answer(kSilence, QMessageBox::Ok, [&] {
        if (firstAt < 0)
            firstAt = sinceMuted.elapsed();
        return sinceMuted.elapsed() - firstAt >= 3000;
    });
    s.boxes.answer(kSilence, QMessageBox::Ok, [&] {
        secondAt = sinceMuted.elapsed();
        return true;
    });
    // The mute itself is told at once, from the sound server; the alarm
    // here is the one that hears the recordings.
    s.boxes.answerEvery(QStringLiteral("Звук микрофона"), QMessageBox::Ok);
    QVERIFY(s.pulse.mute(true));
    const QTime mutedAt = QTime::currentTime();
    sinceMuted.start();
    QTRY_VERIFY_WITH_TIMEOUT(s.boxes.pending() == 0, 20000 + 3000 + kRepeatMs + 5000);
    qInfo("warned %lld ms after the mute, again %lld ms after the first box was closed",
          firstAt, secondAt - firstAt - 3000);
    // Not before the silence has lasted longer than a speaker's pause.
    QVERIFY2(firstAt >= 15000 && firstAt <= 20000, qPrintable(QString::number(firstAt)));
    const qint64 gap = secondAt - firstAt - 3000;
    QVERIFY2(gap >= kRepeatMs - 500 && gap <= kRepeatMs + 1500, qPrintable(QString::number(gap)));

    // One box for both recordings, which hear the same microphone: what
    // happened and what to do, then each recording and its file.
    const auto silenceBoxes = [&] {
        QList<ModalAnswerer::Box> found;
        for (const ModalAnswerer::Box &box : s.boxes.seen())
            if (box.text.contains(kSilence))
                found << box;
        return found;
    };
    QCOMPARE(silenceBoxes().size(), 2);
    for (const ModalAnswerer::Box &box : silenceBoxes()) {
        QCOMPARE(box.title, QStringLiteral("Внимание!"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY2(box.text.contains(QStringLiteral("микрофон")), qPrintable(box.text));
        QCOMPARE(box.text.count(kSilence), 1);
        for (const QString &named :
             {QStringLiteral("Запись ответа: тишина с "), QStringLiteral("Запись смены: тишина с "),
              shownFile(s, a.LabelStudentFileAddress), shownFile(s, a.LabelMainFileAddress)})
            QVERIFY2(box.informative.contains(named), qPrintable(box.informative));
    }
    QCOMPARE(phaseOf(a), QStringLiteral("Answering"));

    // The sound is back: no more reminders.
    QVERIFY(s.pulse.mute(false));
    const qint64 mutedMs = sinceMuted.elapsed();
    QTest::qWait(kRepeatMs + 2000);
    QCOMPARE(silenceBoxes().size(), 2);

    // The boxes that end the answer and the shift say their sentences and,
    // under them, when the silence began and how long it lasted.
    stopAnswer(s);
    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
    for (const QString &ended : {QStringLiteral("Запись ответа обучающегося завершена!"),
                                 QStringLiteral("Основная запись смены завершена!")}) {
        const ModalAnswerer::Box box = lastBoxSaying(s.boxes, ended);
        QVERIFY2(box.informative.contains(QStringLiteral("была тишина")),
                 qPrintable(box.informative));
        const QPair<QTime, int> stretch = namedStretch(box.informative);
        QVERIFY2(stretch.first.isValid(), qPrintable(box.informative));
        QVERIFY2(qAbs(mutedAt.secsTo(stretch.first)) <= 3, qPrintable(box.informative));
        QVERIFY2(qAbs(stretch.second * 1000 - mutedMs) <= 3000,
                 qPrintable(QStringLiteral("%1 (muted for %2 ms)").arg(box.informative).arg(mutedMs)));
    }
}

void TestSilenceAlarm::shiftWithPauseDoesNotWarn()
{
    PulseStation s;
    QVERIFY(s.ready);
    ExampleApp &a = *s.app;
    QVERIFY(recordingAShift(s, 3));

    // A speaker who says nothing for 15 s in a room without a sound. (The
    // mute that makes the pause is itself told, from the sound server.)
    s.boxes.answerEvery(QStringLiteral("Звук микрофона"), QMessageBox::Ok);
    QVERIFY(s.pulse.mute(true));
    QTest::qWait(12000);
    QVERIFY(silentNow(s, a.LabelMainFileAddress, 5)); // the pause is really in the recording
    QTest::qWait(3000);
    QVERIFY(s.pulse.mute(false));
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
    PulseStation s(noTone);
    QVERIFY(s.ready);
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
    // What happened and what to check; the level found under it.
    for (const QString &named : {QStringLiteral("тишина"), QStringLiteral("микрофон"),
                                 QStringLiteral("повторите тестовую запись")})
        QVERIFY2(box.text.contains(named), qPrintable(box.text));
    QVERIFY2(box.informative.contains(QStringLiteral("−96 дБ")), qPrintable(box.informative));
    QCOMPARE(phaseOf(a), QStringLiteral("Untested"));
    QCOMPARE(a.LabelTestInfo->text(), QStringLiteral("Тестовая запись не выполнялась!"));
    QCOMPARE(a.LabelTestInfo->styleSheet(), QStringLiteral("color: rgb(255, 85, 0);"));
    QVERIFY(!processRunning(QStringLiteral("ffplay")));
}

void TestSilenceAlarm::staleTestFileCannotPass()
{
    if (!g_canMount)
        QSKIP("needs a mount namespace of its own (run as root)");
    PulseStation s(noTone);
    QVERIFY(s.ready);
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
