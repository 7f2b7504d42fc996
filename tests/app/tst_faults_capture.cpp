// Faults of the outside programs, met with the real ones: a program
// missing, no sound server, a capture killed, a close in the middle of the
// sound test, descriptors the station did not expect. Each ends with the
// operator told and nothing already recorded lost.
#include "app/fault_support.h"
#include "capture/process_launcher.h"
#include "capture/tool_log.h"

#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

class TestCaptureFaults : public QObject
{
    Q_OBJECT

private slots:
    void missingProgram_data();
    void missingProgram();
    void noSoundServer_data();
    void noSoundServer();
    void captureKilledMidAnswer();
    void closeDuringSoundTest_data();
    void closeDuringSoundTest();
    void startedWithStandardErrorClosed();
    void soundTestWriterBound_data();
    void soundTestWriterBound();
};

void TestCaptureFaults::missingProgram_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("phaseAfter");
    QTest::newRow("arecord") << "arecord" << "Untested";
    QTest::newRow("lame") << "lame" << "Untested";
    QTest::newRow("ffplay") << "ffplay" << "Untested";
    QTest::newRow("ffmpeg") << "ffmpeg" << "ShiftRecording";
}

void TestCaptureFaults::missingProgram()
{
    QFETCH(QString, missing);
    QFETCH(QString, phaseAfter);
    RealPath path({missing});
    Station s;
    ExampleApp &a = *s.app;
    const QString named = recording::describeProgram(missing);

    // Every warning about the program names it as the administrator installs it.
    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
    s.boxes.answer(named, QMessageBox::Ok);
    if (phaseAfter != QLatin1String("Untested"))
        s.boxes.answer(QStringLiteral("Вас устраивает качество записи?"), QMessageBox::Yes);
    hurrySoundTest(s);
    if (missing == QLatin1String("ffmpeg")) {
        startShift(s);
        startAnswer(s, QStringLiteral("9"), QStringLiteral("Петров"));
    }

    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
    QVERIFY2(textsSince(s.boxes, 0).contains(QStringLiteral("Не удалось запустить ") + named),
             qPrintable(textsSince(s.boxes, 0)));
    QCOMPARE(phaseOf(a), phaseAfter);
    if (missing == QLatin1String("ffmpeg")) {
        QCOMPARE(a.StudentNumber, 0);
        QVERIFY(processRunning(QStringLiteral("arecord"))); // the shift goes on
        stopShift(s);
    }
    if (missing == QLatin1String("ffplay"))
        QVERIFY(QFileInfo(a.disk.testRecordingPath()).size() >= kSecondOfSound);
    QTRY_VERIFY(!processRunning(QStringLiteral("arecord")));
}

void TestCaptureFaults::noSoundServer_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("told");
    QTest::newRow("at the sound test") << "test" << "Тестовая запись не получилась";
    QTest::newRow("at the shift start") << "shift" << "Запись смены остановилась";
    QTest::newRow("at an answer start") << "answer" << "Запись ответа остановилась";
}

void TestCaptureFaults::noSoundServer()
{
    QFETCH(QString, stage);
    QFETCH(QString, told);
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;
    std::unique_ptr<EnvOverride> noServer;
    const auto serverGone = [&] {
        noServer.reset(new EnvOverride("PULSE_SERVER", "unix:/nonexistent/pulse/native"));
    };

    s.boxes.answer(told, QMessageBox::Ok);
    if (stage == QLatin1String("test")) {
        serverGone();
        s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
        click(a.BtnStartTestRecord);
        QTRY_VERIFY(!processRunning(QStringLiteral("lame")));
        while (a.timer_test_record->isActive())
            a.update_func();
        QTRY_COMPARE(phaseOf(a), QStringLiteral("Untested"));
    } else {
        realReady(s);
        if (stage == QLatin1String("shift"))
            serverGone();
        startShift(s);
        if (stage == QLatin1String("answer")) {
            serverGone();
            startAnswer(s, QStringLiteral("9"), QStringLiteral("Петров"));
        }
        // The real clocks tick; the operator hears of it within seconds.
        QTRY_VERIFY_WITH_TIMEOUT(s.boxes.pending() == 0, 10000);
        QCOMPARE(phaseOf(a), stage == QLatin1String("shift") ? QStringLiteral("ShiftRecording")
                                                             : QStringLiteral("Answering"));
        // The stops do not claim a recording that was never made.
        if (stage == QLatin1String("answer")) {
            s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
            s.boxes.answer(QStringLiteral("Запись ответа не сохранена"), QMessageBox::Ok);
            click(a.BtnStopStudentRecord);
            QTRY_VERIFY(a.centralwidget->isEnabled()); // the stop has saved its file
            QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));
        }
        s.boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
        s.boxes.answer(stage == QLatin1String("shift") ? QStringLiteral("не сохранена")
                                                       : QStringLiteral("Основная запись смены завершена! Отчёт"),
                       QMessageBox::Ok);
        click(a.BtnStopMainRecord);
        QTRY_VERIFY(a.centralwidget->isEnabled()); // the stop has saved its file
    }
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
    QVERIFY(!textsSince(s.boxes, 0).contains(QStringLiteral("обучающегося завершена!")));
}

void TestCaptureFaults::captureKilledMidAnswer()
{
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;
    QVERIFY(recordingAnAnswer(s, 4));
    const QString answer = shownFile(s, a.LabelStudentFileAddress);
    s.boxes.answer(QStringLiteral("Запись ответа остановилась"), QMessageBox::Ok);
    for (int pid : processIds(QStringLiteral("ffmpeg")))
        ::kill(pid, SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(s.boxes.pending() == 0, 5000);

    s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("только часть ответа"), QMessageBox::Ok);
    click(a.BtnStopStudentRecord);
    QTRY_VERIFY(a.centralwidget->isEnabled()); // the stop has saved its file
    QCOMPARE(s.boxes.pending(), 0);
    // Every second the capture had written is there to hear.
    const double kept = mediaDurationSeconds(answer);
    QVERIFY2(kept >= 3.0, qPrintable(QString::number(kept)));
    QVERIFY(meanVolumeDb(answer) > -40);
    QCOMPARE(readText(a.result).count(QLatin1Char('\n')), 1);
    stopShift(s);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestCaptureFaults::closeDuringSoundTest_data()
{
    QTest::addColumn<bool>("duringPlayback");

    QTest::newRow("while capturing") << false;
    QTest::newRow("while playing back") << true;
}

void TestCaptureFaults::closeDuringSoundTest()
{
    QFETCH(bool, duringPlayback);
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;
    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
    click(a.BtnStartTestRecord);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(a.disk.testRecordingPath()).size() >= kSecondOfSound,
                             10000);
    if (!duringPlayback) {
        QVERIFY(a.close());
    } else {
        bool closed = false;
        s.boxes.answer(QStringLiteral("Вас устраивает качество записи?"), QMessageBox::No, [&] {
            if (!processRunning(QStringLiteral("ffplay")))
                return false;
            closed = a.close();
            return true;
        });
        while (a.timer_test_record->isActive())
            a.update_func();
        QTRY_VERIFY(closed);
    }
    QVERIFY(!a.isVisible());
    QTRY_VERIFY2(capturesRunning().isEmpty(), qPrintable(capturesRunning()));
}

void TestCaptureFaults::soundTestWriterBound_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("the test's last tick") << "tick";
    QTest::newRow("window closed") << "close";
    QTest::newRow("SIGTERM") << "signal";
}

void TestCaptureFaults::soundTestWriterBound()
{
    // The sound test's lame does not finish its file once its input has
    // ended, held up as a disk that does not answer holds it: it gets the
    // writers' bound, as a recording's writer does, and is then killed,
    // however the test ends. It never outlives the station.
    QFETCH(QString, ending);
    RealPath path;
    Station s;
    ExampleApp *a = s.app.get();
    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
    // Whatever the file it cut off brings up is turned down.
    s.boxes.answerEvery(QString(), QMessageBox::No);
    click(a->BtnStartTestRecord);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(a->disk.testRecordingPath()).size() >= kSecondOfSound,
                             10000);
    const QList<int> lame = processIds(QStringLiteral("lame"));
    QCOMPARE(lame.size(), 1);
    QCOMPARE(::kill(lame.first(), SIGSTOP), 0);
    struct Release {
        int pid;
        ~Release() { ::kill(pid, SIGCONT); }
    } release{lame.first()};
    const auto lameGone = [] { return processIds(QStringLiteral("lame")).isEmpty(); };
    const int bound = RecordingSession::writerWaitMs();

    QElapsedTimer sinceEnd;
    sinceEnd.start();
    if (ending == QLatin1String("tick")) {
        while (a->timer_test_record->isActive())
            a->update_func();
        QTRY_VERIFY_WITH_TIMEOUT(lameGone(), bound + 10000);
        QTRY_COMPARE(a->step, 0);
    } else if (ending == QLatin1String("close")) {
        QVERIFY(a->close());
        QVERIFY(!lameGone());
        s.app.reset();
        QVERIFY(lameGone());
    } else {
        QSignalSpy ended(a, &ExampleApp::ended);
        a->end_on_signal();
        QVERIFY(ended.wait(bound + 10000));
        QVERIFY(lameGone());
    }
    // Not before its bound (whose timer may come a few percent early).
    QVERIFY2(sinceEnd.elapsed() >= bound - 500, qPrintable(QString::number(sinceEnd.elapsed())));
    QVERIFY2(capturesRunning().isEmpty(), qPrintable(capturesRunning()));
}

void TestCaptureFaults::startedWithStandardErrorClosed()
{
    TempHome home;
    // An inherited descriptor the station knows nothing of, and no
    // standard error, as some launchers leave them.
    const QString inheritedFile = home.path() + QStringLiteral("/inherited");
    const int inherited = ::open(QFile::encodeName(inheritedFile).constData(),
                                 O_WRONLY | O_CREAT, 0600);
    QVERIFY(inherited > 2);
    int out[2];
    QCOMPARE(pipe2(out, O_CLOEXEC), 0);
    const QByteArray self = QFile::encodeName(testProgram());
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(STDERR_FILENO);
        execl(self.constData(), self.constData(), "--station-child", static_cast<char *>(nullptr));
        _exit(127);
    }
    ::close(out[1]);
    ::close(inherited);
    QByteArray said;
    char buffer[256];
    ssize_t got;
    while (!said.contains("ANSWERING") && (got = read(out[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, int(got));
    QVERIFY2(said.contains("ANSWERING"), said.constData()); // or the step that failed in it

    // Every capture holds 0-2 as the launcher set them, and nothing of what
    // the station inherited.
    const QString log = recording::toolLogPath();
    for (const char *name : {"arecord", "lame", "ffmpeg"}) {
        const QList<int> pids = processIds(QLatin1String(name));
        QCOMPARE(pids.size(), 1);
        const int capture = pids.first();
        QCOMPARE(descriptorTarget(capture, 2), log);
        const QStringList fds = QDir(QStringLiteral("/proc/%1/fd").arg(capture))
                                    .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds)
            QVERIFY2(descriptorTarget(capture, fd.toInt()) != inheritedFile, name);
    }
    const QString answer = answerFiles(home).last();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(answer).size() >= 2 * kSecondOfSound, 20000);

    ::kill(pid, SIGTERM);
    int status = 0;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    ::close(out[0]);
    QVERIFY(WIFEXITED(status));
    QVERIFY2(capturesRunning().isEmpty(), qPrintable(capturesRunning()));
    // The answer is a clean MP3: no program's messages went into it.
    QVERIFY2(mediaDurationSeconds(answer) > 2, qPrintable(answer));
    QVERIFY(meanVolumeDb(answer) > -40);
    QVERIFY(!readText(answer).contains(QStringLiteral("ffmpeg version")));
}

int main(int argc, char **argv)
{
    return faultTestMain<TestCaptureFaults>(argc, argv);
}

#include "tst_faults_capture.moc"
