// The sound test's steps with stand-ins for the outside programs; the real
// programs are exercised end to end elsewhere.
#include "app/ending_signals.h"
#include "app/station_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace testsupport;

class TestSoundTest : public QObject
{
    Q_OBJECT

private slots:
    void declineChangesNothing();
    void barClimbsThenQualityQuestion_data();
    void barClimbsThenQualityQuestion();
    void programThatCannotStart_data();
    void programThatCannotStart();
    void linkAtTheTestFileIsNotFollowed_data();
    void linkAtTheTestFileIsNotFollowed();
    void endingWhileTheFileIsFinished_data();
    void endingWhileTheFileIsFinished();
};

void TestSoundTest::declineChangesNothing()
{
    StandInPath path;
    Station s;
    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::No);
    click(s.app->BtnStartTestRecord);
    // The last box and not the first, as the start-up notice has been seen before it.
    QCOMPARE(s.boxes.seen().last().title, QStringLiteral("Внимание!"));
    QCOMPARE(phaseOf(*s.app), QStringLiteral("Untested"));
    QVERIFY(s.app->centralwidget->isEnabled());
    QCOMPARE(s.app->LabelTestInfo->text(), QStringLiteral("Тестовая запись не выполнялась!"));
    QVERIFY(!processRunning(QStringLiteral("arecord")));
    QVERIFY(!QFileInfo::exists(s.app->disk.testRecordingPath()));
}

void TestSoundTest::barClimbsThenQualityQuestion_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("rejected, then run again") << false;
}

void TestSoundTest::barClimbsThenQualityQuestion()
{
    QFETCH(bool, accept);
    StandInPath path;
    Station s;
    ExampleApp &a = *s.app;

    // The form is grey only while the box is open; by the time click() returns, the box is closed
    // and the form enabled again. So the state is taken inside the callback, which returns true to
    // let the answer be given.
    bool greyedDuringQuestion = false;
    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes, [&] {
        greyedDuringQuestion = !a.centralwidget->isEnabled();
        return true;
    });
    click(a.BtnStartTestRecord);
    QVERIFY(greyedDuringQuestion);
    QCOMPARE(phaseOf(a), QStringLiteral("Testing"));
    QVERIFY(a.centralwidget->isEnabled());
    QCOMPARE(a.PbarTestRecord->value(), 10); // before any tick
    QCOMPARE(a.timer_test_record->interval(), 1000);
    QCOMPARE(a.LabelTestInfo->text(), QStringLiteral("Идет тестовая запись звука..."));
    QTRY_VERIFY(processRunning(QStringLiteral("arecord")));

    // From 10 the bar takes eight ticks to 90, one step of 10 each; the ninth is kept back for the
    // checks of the playback.
    for (int value = 20; value <= 90; value += 10) {
        a.update_func();
        QCOMPARE(a.PbarTestRecord->value(), value);
        QVERIFY(!a.PbarTestRecord->isHidden());
    }

    // The ninth tick ends the capture, starts the playback and asks.
    bool playingDuringQuestion = false;
    bool formEnabledDuringQuestion = false;
    QString labelDuringQuestion;
    s.boxes.answer(QStringLiteral("Вас устраивает качество записи?"),
                   accept ? QMessageBox::Yes : QMessageBox::No, [&] {
                       playingDuringQuestion = processRunning(QStringLiteral("ffplay"));
                       formEnabledDuringQuestion = a.centralwidget->isEnabled();
                       labelDuringQuestion = a.LabelTestInfo->text();
                       return true;
                   });
    // The ticks made by hand outrun the capture, so the file may still be almost empty here. Wait
    // until it holds minimumAudioBytes before the tick that ends the capture, or a file cut short
    // could be what is judged.
    QTRY_VERIFY(QFileInfo(a.disk.testRecordingPath()).size() >= recording::minimumAudioBytes);
    lastSoundTestTick(a);
    QCOMPARE(s.boxes.pending(), 0);
    QVERIFY(playingDuringQuestion);
    QVERIFY(formEnabledDuringQuestion);
    QCOMPARE(labelDuringQuestion, QStringLiteral("Идет прослушивание тестовой записи..."));
    QVERIFY(!a.timer_test_record->isActive());
    QCOMPARE(a.step, 0);
    QCOMPARE(a.PbarTestRecord->value(), 0);
    // The player may need a moment to go after the answer, hence the retry; the capture ended
    // before the question and gets a single look.
    QTRY_VERIFY(!processRunning(QStringLiteral("ffplay")));
    QVERIFY(!processRunning(QStringLiteral("arecord")));
    QVERIFY(QFileInfo(a.disk.testRecordingPath()).size() > 0);

    if (accept) {
        QCOMPARE(phaseOf(a), QStringLiteral("Ready"));
        QCOMPARE(a.LabelTestInfo->text(), QStringLiteral("Тестовая запись выполнена!"));
        QCOMPARE(a.LabelTestInfo->styleSheet(), QStringLiteral("color: rgb(0, 170, 0);"));
        QCOMPARE(a.focusWidget(), a.EditChange);
        QVERIFY(QFileInfo(a.disk.recordingsFolder()).isDir());
        QCOMPARE(a.StudentNumber, 0);
    } else {
        QCOMPARE(phaseOf(a), QStringLiteral("Untested"));
        QCOMPARE(a.LabelTestInfo->text(), QStringLiteral("Тестовая запись не выполнялась!"));
        QCOMPARE(a.LabelTestInfo->styleSheet(), QStringLiteral("color: rgb(255, 85, 0);"));
        QVERIFY(!QFileInfo::exists(a.disk.recordingsFolder()));
        // The test can run again and overwrites the last recording.
        QFile old(a.disk.testRecordingPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old recording, much longer than the header of a new one");
        // WriteOnly has emptied the file, so it now holds this text alone, and closing it writes
        // the text out before the new run. Were the new recording appended, "old" would still be
        // found below.
        old.close();
        acceptSoundTest(s);
        QCOMPARE(phaseOf(a), QStringLiteral("Ready"));
        QVERIFY(!testsupport::readText(a.disk.testRecordingPath()).contains(QStringLiteral("old")));
    }
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestSoundTest::programThatCannotStart_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("named");
    QTest::newRow("arecord") << "arecord" << "arecord (пакет alsa-utils)";
    QTest::newRow("lame") << "lame" << "lame (пакет lame)";
    QTest::newRow("ffplay") << "ffplay" << "ffplay (пакет ffmpeg)";
}

void TestSoundTest::programThatCannotStart()
{
    QFETCH(QString, missing);
    QFETCH(QString, named);
    StandInPath path({missing});
    Station s;
    ExampleApp &a = *s.app;
    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Не удалось запустить"), QMessageBox::Ok);
    click(a.BtnStartTestRecord);
    // A program needed for the capture fails at the click, which leaves the timer stopped and the
    // warning already shown. ffplay is needed only for the playback, so there the test is driven
    // to step 90 and through the tick that starts it.
    if (a.timer_test_record->isActive()) {
        while (a.step < 90)
            a.update_func();
        QTRY_VERIFY(QFileInfo(a.disk.testRecordingPath()).size() >= recording::minimumAudioBytes);
        lastSoundTestTick(a);
    }

    QCOMPARE(s.boxes.pending(), 0);
    const ModalAnswerer::Box warning = s.boxes.seen().last();
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.title, QStringLiteral("Внимание!"));
    QVERIFY2(warning.text.contains(named), qPrintable(warning.text));
    QCOMPARE(phaseOf(a), QStringLiteral("Untested"));
    QVERIFY(a.centralwidget->isEnabled());
    QCOMPARE(a.LabelTestInfo->text(), QStringLiteral("Тестовая запись не выполнялась!"));
    QCOMPARE(a.LabelTestInfo->styleSheet(), QStringLiteral("color: rgb(255, 85, 0);"));
    QTRY_VERIFY(!processRunning(QStringLiteral("arecord")));
    // Without arecord, lame meets the end of its input as it starts, and
    // ends by itself: a moment that no fsync of the launch note hides now.
    QTRY_VERIFY(!processRunning(QStringLiteral("lame")));
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestSoundTest::linkAtTheTestFileIsNotFollowed_data()
{
    QTest::addColumn<bool>("targetExists");
    // With a dangling link QFileInfo::exists() finds no file, yet opening the path for writing
    // would create the target. The other row covers a target that would be overwritten.
    QTest::newRow("dangling link") << false;
    QTest::newRow("link to a file elsewhere") << true;
}

void TestSoundTest::linkAtTheTestFileIsNotFollowed()
{
    QFETCH(bool, targetExists);
    StandInPath path;
    Station s;
    ExampleApp &a = *s.app;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target.mp3"));
    const QByteArray before("someone else's file");
    if (targetExists) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QVERIFY(QFile::link(target, a.disk.testRecordingPath()));

    acceptSoundTest(s);
    QCOMPARE(phaseOf(a), QStringLiteral("Ready"));
    // The test was recorded into a file of the station's own, where the
    // link stood; what the link led to is as it was.
    const QFileInfo recorded(a.disk.testRecordingPath());
    // Both checks are needed: size() follows a link, so a recording written through it would pass
    // on size alone.
    QVERIFY(!recorded.isSymLink());
    QVERIFY(recorded.size() >= recording::minimumAudioBytes);
    if (targetExists) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    } else {
        QVERIFY(!QFileInfo::exists(target));
    }
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestSoundTest::endingWhileTheFileIsFinished_data()
{
    QTest::addColumn<bool>("bySignal");
    QTest::addColumn<bool>("pidfds");
    QTest::newRow("window closed") << false << true;
    QTest::newRow("SIGTERM") << true << true;
    // Ends are then seen by looking at the processes on a timer.
    QTest::newRow("SIGTERM, kernel without pidfds") << true << false;
}

void TestSoundTest::endingWhileTheFileIsFinished()
{
    QFETCH(bool, bySignal);
    QFETCH(bool, pidfds);
    // The switch outlives the test function, so the destructor puts it back even when a failed
    // QVERIFY returns early; otherwise whatever runs next in this process would inherit it.
    struct PidfdsFor {
        explicit PidfdsFor(bool use) { recording::usePidfds(use); }
        ~PidfdsFor() { recording::usePidfds(true); }
    } pidfdsForThisCase(pidfds);
    StandInPath path;
    // lame takes its time over the end of the file, as on a slow disk: the
    // ending arrives while the test waits for it.
    EnvOverride linger("STANDIN_LAME_LINGER", "1.5");
    Station s;
    ExampleApp &a = *s.app;
    EndingSignals endings;
    // The signal's path is raise(), EndingSignals, end_on_signal and at last ended; for the closed
    // window close() itself gives the result. Hence two flags, one for each kind of row.
    QObject::connect(&endings, &EndingSignals::arrived, &a, &ExampleApp::end_on_signal);
    bool ended = false;
    QObject::connect(&a, &ExampleApp::ended, &a, [&ended] { ended = true; });

    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
    click(a.BtnStartTestRecord);
    while (a.step < 90)
        a.update_func();
    QTRY_VERIFY(QFileInfo(a.disk.testRecordingPath()).size() >= recording::minimumAudioBytes);
    // Shortly after the last tick has stopped the capture, lame still at
    // work on the file.
    bool closed = false;
    // Armed before the tick because it has to fire while that tick's wait for lame is going on:
    // 300 ms fall well within the 1.5 s that lame lingers. Any later than that, the file would be
    // finished and the case not met.
    QTimer::singleShot(300, &a, [&] {
        if (bySignal)
            ::raise(SIGTERM);
        else
            closed = a.close();
    });
    a.update_func();
    if (bySignal)
        QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    else
        QTRY_VERIFY(closed);

    // Once lame has finished, the test went no further: nothing was
    // played, nothing asked, and nothing runs on.
    QTest::qWait(2500);
    // The 2.5 s just waited outlast lame's 1.5, so a test that carried on after lame's end would
    // have reached the playback and the question by now.
    QVERIFY(!processRunning(QStringLiteral("ffplay")));
    QVERIFY(!processRunning(QStringLiteral("arecord")));
    QVERIFY(!processRunning(QStringLiteral("lame")));
    QVERIFY(!s.boxes.seenTexts().join(QLatin1Char('\n'))
                 .contains(QStringLiteral("Вас устраивает качество записи?")));
    QCOMPARE(s.boxes.unexpected(), 0);
}

QTEST_MAIN(TestSoundTest)
#include "tst_sound_test.moc"
