// What the station hears of its running recordings, with the real
// programs: the sound server going in the middle of an answer is told at
// once, and a long healthy recording raises no warning.
#include "app/fault_support.h"
#include "listening/recording_watch.h"
#include "support/voice_fixture.h"
#include "support/watch_scale.h"

#include <QtTest>

using namespace testsupport;

class TestListeningFaults : public QObject
{
    Q_OBJECT

private slots:
    void soundServerStopsMidAnswer();
    void healthyRecordingsNeverWarn();
};

void TestListeningFaults::soundServerStopsMidAnswer()
{
    // A server of this test's own, so that stopping it spares the others.
    QTemporaryDir dir(QStringLiteral("/tmp/station-pulse-XXXXXX"));
    QCOMPARE(pulseSandbox(QStringLiteral("start"), dir.path()), 0);
    struct Stop {
        QString dir;
        ~Stop() { pulseSandbox(QStringLiteral("stop"), dir); }
    } stopAtEnd{dir.path()};
    EnvOverride server("PULSE_SERVER", "unix:" + QFile::encodeName(dir.path()) + "/native");

    RealPath path;
    Station s;
    ExampleApp &a = *s.app;
    QVERIFY(recordingAnAnswer(s, 3));
    const QString answer = shownFile(s, a.LabelStudentFileAddress);
    const QString shift = shownFile(s, a.LabelMainFileAddress);

    // Both recordings stop together: one box names both, however long the
    // operator takes to read it.
    s.boxes.answer(QStringLiteral("остановилась: "), QMessageBox::Ok, [&] {
        return a.alarms.isRaised(QStringLiteral("answer-stopped")) &&
               a.alarms.isRaised(QStringLiteral("shift-stopped"));
    });
    // The server's going is told at once, in a box of its own or in that
    // one, as the captures take their time to be seen stopped.
    s.boxes.answerEvery(QStringLiteral("Звуковой сервер PulseAudio перестал отвечать"),
                        QMessageBox::Ok);
    QElapsedTimer sinceStop;
    QCOMPARE(pulseSandbox(QStringLiteral("stop"), dir.path()), 0);
    sinceStop.start();
    QTRY_VERIFY_WITH_TIMEOUT(s.boxes.seenTexts().join(QString()).contains(
                                 QStringLiteral("Звуковой сервер PulseAudio перестал отвечать")),
                             3000);
    qInfo("the server's going was told %lld ms after it stopped", sinceStop.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(s.boxes.pending() == 0, 15000);
    const ModalAnswerer::Box told = s.boxes.seen().last();
    for (const QString &named : {QStringLiteral("Запись ответа остановилась"),
                                 QStringLiteral("Запись смены остановилась")})
        QVERIFY2(told.text.contains(named), qPrintable(told.text));
    for (const QString &file : {answer, shift})
        QVERIFY2(told.informative.contains(file), qPrintable(told.informative));

    s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("только часть ответа"), QMessageBox::Ok);
    click(a.BtnStopStudentRecord);
    QTRY_VERIFY(a.centralwidget->isEnabled()); // the stop has saved its file
    s.boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("только часть смены"), QMessageBox::Ok);
    click(a.BtnStopMainRecord);
    QTRY_VERIFY(a.centralwidget->isEnabled()); // the stop has saved its file

    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
    // What was recorded before the server went stays playable.
    QVERIFY2(mediaDurationSeconds(answer) >= 2.5, qPrintable(QString::number(mediaDurationSeconds(answer))));
    QVERIFY(meanVolumeDb(answer) > -40);
    QVERIFY(mediaDurationSeconds(shift) >= 2.5);
    QCOMPARE(readText(a.result).count(QLatin1Char('\n')), 1);
}

void TestListeningFaults::healthyRecordingsNeverWarn()
{
    // A real shift with a long answer: the watch must stay silent over
    // lame's and ffmpeg's ordinary write pattern. The watch's times are a
    // quarter of the station's (a stall of 1.5 s, no voice for 15 s), so
    // that the 40 s answer spans as many stall times as 160 s do at the
    // station's own 6 s, and more than two of the minutes without a voice;
    // and a pause in the writes counts sooner. A healthy answer is a student
    // speaking: the room hears Russian speech with short pauses, on a server
    // of the test's own.
    const ScaledWatches quarterWatch(0.25);
    QCOMPARE(recording::defaultStallMs(), 1500);
    SpeakingStation s(QStringLiteral("speech"), 100);
    QVERIFY(s.ready);
    ExampleApp &a = *s.app;
    QVERIFY(readyThenQuiet(s));
    SinkPlayer student(s.voice.wav);
    QVERIFY(student.started());
    startShift(s);
    QTest::qWait(5000);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), true);
    QTest::qWait(40000);
    QCOMPARE(s.boxes.unexpected(), 0); // no box came that the operator did not ask for
    QCOMPARE(phaseOf(a), QStringLiteral("Answering"));
    const QString answer = shownFile(s, a.LabelStudentFileAddress);
    stopAnswer(s);
    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
    QVERIFY(qAbs(mediaDurationSeconds(answer) - 40) < 2);
}

int main(int argc, char **argv)
{
    return faultTestMain<TestListeningFaults>(argc, argv);
}

#include "tst_faults_listening.moc"
