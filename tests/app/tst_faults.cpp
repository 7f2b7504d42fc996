// Faults met with the real programs: each ends with the operator told and
// nothing already recorded lost.
#include "app/real_station.h"

#include "recording/shift_report.h"
#include "support/private_mounts.h"

#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Set by main: the test runs in a mount namespace of its own and may mount.
bool g_canMount = false;

// The PulseAudio sandbox script, run with the machine's PATH whatever the
// test has put on its own.
int pulseSandbox(const QString &action, const QString &dir)
{
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
    script.setProcessEnvironment(env);
    script.start(QStringLiteral(STATION_TEST_SOURCE_DIR "/sound/pulse-sandbox.sh"), {action, dir});
    return script.waitForFinished(30000) ? script.exitCode() : -1;
}

// Texts of the boxes seen since `from`.
QString textsSince(const ModalAnswerer &boxes, int from)
{
    return boxes.seenTexts().mid(from).join(QStringLiteral(" | "));
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void missingProgram_data();
    void missingProgram();
    void noSoundServer_data();
    void noSoundServer();
    void soundServerStopsMidAnswer();
    void captureKilledMidAnswer();
    void recordingsFolderNotWritable();
    void diskFullMidAnswer();
    void homeUnset();
    void programKilledMidAnswer();
    void healthyRecordingsNeverWarn();
};

void TestFaults::missingProgram_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("phaseAfter");
    QTest::newRow("arecord") << "arecord" << "Untested";
    QTest::newRow("lame") << "lame" << "Untested";
    QTest::newRow("ffplay") << "ffplay" << "Untested";
    QTest::newRow("ffmpeg") << "ffmpeg" << "ShiftRecording";
    QTest::newRow("pkill") << "pkill" << "Ready";
}

void TestFaults::missingProgram()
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
    if (missing == QLatin1String("pkill")) {
        // Stopping without pkill: each stop warns and still ends the capture.
        startShift(s);
        startAnswer(s, QStringLiteral("9"), QStringLiteral("Петров"));
        QVERIFY(waitForSound(s, a.LabelStudentFileAddress, 2));
        s.boxes.answer(named, QMessageBox::Ok);
        stopAnswer(s);
        QTRY_VERIFY(!processRunning(QStringLiteral("ffmpeg")));
        s.boxes.answer(named, QMessageBox::Ok);
        stopShift(s);
        QTRY_VERIFY(!processRunning(QStringLiteral("arecord")));
        QVERIFY(QFileInfo(a.result).isFile());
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

void TestFaults::noSoundServer_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("told");
    QTest::newRow("at the sound test") << "test" << "Тестовая запись не получилась";
    QTest::newRow("at the shift start") << "shift" << "Запись смены остановилась";
    QTest::newRow("at an answer start") << "answer" << "Запись ответа остановилась";
}

void TestFaults::noSoundServer()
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
        QCOMPARE(phaseOf(a), QStringLiteral("Untested"));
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
            QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));
        }
        s.boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
        s.boxes.answer(stage == QLatin1String("shift") ? QStringLiteral("не сохранена")
                                                       : QStringLiteral("Основная запись смены завершена! Отчёт"),
                       QMessageBox::Ok);
        click(a.BtnStopMainRecord);
    }
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
    QVERIFY(!textsSince(s.boxes, 0).contains(QStringLiteral("обучающегося завершена!")));
}

void TestFaults::soundServerStopsMidAnswer()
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
    realReady(s);
    startShift(s);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    QVERIFY(waitForSound(s, a.LabelStudentFileAddress, 3));
    const QString answer = shownFile(s, a.LabelStudentFileAddress);
    const QString shift = shownFile(s, a.LabelMainFileAddress);

    s.boxes.answer(QStringLiteral("Запись ответа остановилась"), QMessageBox::Ok);
    s.boxes.answer(QStringLiteral("Запись смены остановилась"), QMessageBox::Ok);
    QCOMPARE(pulseSandbox(QStringLiteral("stop"), dir.path()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(s.boxes.pending() == 0, 15000);

    s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("только часть ответа"), QMessageBox::Ok);
    click(a.BtnStopStudentRecord);
    s.boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("только часть смены"), QMessageBox::Ok);
    click(a.BtnStopMainRecord);

    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
    // What was recorded before the server went stays playable.
    QVERIFY2(mediaDurationSeconds(answer) >= 2.5, qPrintable(QString::number(mediaDurationSeconds(answer))));
    QVERIFY(meanVolumeDb(answer) > -40);
    QVERIFY(mediaDurationSeconds(shift) >= 2.5);
    QCOMPARE(readText(a.result).count(QLatin1Char('\n')), 1);
}

void TestFaults::captureKilledMidAnswer()
{
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;
    realReady(s);
    startShift(s);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    QVERIFY(waitForSound(s, a.LabelStudentFileAddress, 4));
    const QString answer = shownFile(s, a.LabelStudentFileAddress);
    s.boxes.answer(QStringLiteral("Запись ответа остановилась"), QMessageBox::Ok);
    for (int pid : processIds(QStringLiteral("ffmpeg")))
        ::kill(pid, SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(s.boxes.pending() == 0, 5000);

    s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("только часть ответа"), QMessageBox::Ok);
    click(a.BtnStopStudentRecord);
    QCOMPARE(s.boxes.pending(), 0);
    // Every second the capture had written is there to hear.
    const double kept = mediaDurationSeconds(answer);
    QVERIFY2(kept >= 3.0, qPrintable(QString::number(kept)));
    QVERIFY(meanVolumeDb(answer) > -40);
    QCOMPARE(readText(a.result).count(QLatin1Char('\n')), 1);
    stopShift(s);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestFaults::recordingsFolderNotWritable()
{
    if (!g_canMount)
        QSKIP("needs root for a private mount namespace");
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;
    realReady(s);
    const QString folder = a.disk.recordingsFolder();

    // A class folder that cannot be written: the answer goes beside it.
    const QString classFolder = a.disk.classFolder(QStringLiteral("9 А"));
    QVERIFY(QDir().mkpath(classFolder));
    Tmpfs readOnlyClass(classFolder, "ro,size=64k");
    QVERIFY(readOnlyClass.mounted());
    startShift(s);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров"));
    QVERIFY(shownFile(s, a.LabelStudentFileAddress).contains(QStringLiteral("/9_А-2/")));
    QVERIFY(waitForSound(s, a.LabelStudentFileAddress, 1));
    stopAnswer(s);
    stopShift(s);
    readOnlyClass.unmount();

    // The whole recordings folder read-only: no shift starts, and it says so.
    Tmpfs readOnly(folder, "ro,size=64k");
    QVERIFY(readOnly.mounted());
    s.boxes.answer(QStringLiteral("Папка записей недоступна для записи"), QMessageBox::Ok);
    startShift(s);
    readOnly.unmount();
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(phaseOf(a), QStringLiteral("Ready"));
    QVERIFY(!processRunning(QStringLiteral("arecord")));
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestFaults::diskFullMidAnswer()
{
    if (!g_canMount)
        QSKIP("needs root for a private mount namespace");
    TempHome home;
    Tmpfs small(home.path(), "size=400k");
    QVERIFY(small.mounted());
    RealPath path;
    Station s(false); // its home is the small disk
    ModalAnswerer &boxes = s.boxes;
    ExampleApp *app = s.app.get();
    QCOMPARE(app->disk.home(), home.path());

    realReady(s);

    // The room check asks before each start; the operator records anyway.
    boxes.answer(QStringLiteral("На диске осталось"), QMessageBox::Yes);
    boxes.answer(QStringLiteral("На диске осталось"), QMessageBox::Yes);
    app->EditChange->setText(QStringLiteral("1"));
    app->EditFlow->setText(QStringLiteral("1"));
    app->EditRoom->setText(QStringLiteral("1"));
    boxes.answer(QStringLiteral("Начать основную запись смены?"), QMessageBox::Yes);
    click(app->BtnStartMainRecord);
    QCOMPARE(phaseOf(*app), QStringLiteral("ShiftRecording"));
    app->EditStudentClass->setText(QStringLiteral("9"));
    app->EditStudentName->setText(QStringLiteral("Петров"));
    boxes.answer(QStringLiteral("Начать запись ответа обучающегося?"), QMessageBox::Yes);
    click(app->BtnStartStudentRecord);
    QCOMPARE(phaseOf(*app), QStringLiteral("Answering"));
    const QString answer = app->disk.home()
                           + app->LabelStudentFileAddress->text().section(QStringLiteral(" -> "), 1);
    const QString shift = app->disk.home()
                          + app->LabelMainFileAddress->text().section(QStringLiteral(" -> "), 1);

    // The disk fills within seconds; the operator is told of the answer,
    // and of the shift too when lame notices first.
    boxes.answerEvery(QStringLiteral("остановилась"), QMessageBox::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(
        textsSince(boxes, 0).contains(QStringLiteral("Запись ответа остановилась")), 30000);
    boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
    boxes.answer(QStringLiteral("Строка отчёта не записана"), QMessageBox::Ok);
    boxes.answer(QStringLiteral("только часть ответа"), QMessageBox::Ok);
    click(app->BtnStopStudentRecord);
    const QString told = textsSince(boxes, 0);
    // The line the report could not take is shown to be written down by hand.
    QVERIFY2(told.contains(QStringLiteral("1) Петров - 9 класс - Начало: ")), qPrintable(told));
    // And the report keeps no half of it: only whole lines, here none.
    QCOMPARE(QFileInfo(app->result).size(), 0);

    // What fitted on the disk stays playable.
    QVERIFY2(mediaDurationSeconds(answer) > 1.0, qPrintable(QString::number(mediaDurationSeconds(answer))));
    QVERIFY(mediaDurationSeconds(shift) > 1.0);
    boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
    boxes.answer(QStringLiteral("ошибкой"), QMessageBox::Ok);
    click(app->BtnStopMainRecord);
    QCOMPARE(phaseOf(*app), QStringLiteral("Ready"));
    QCOMPARE(boxes.unexpected(), 0);
    s.app.reset();
}

void TestFaults::homeUnset()
{
    if (!g_canMount)
        QSKIP("needs root for a private mount namespace");
    // The user's home from the password database, on a scratch disk here.
    const passwd *pw = getpwuid(getuid());
    QVERIFY(pw && pw->pw_dir);
    const QString passwdHome = QFile::decodeName(pw->pw_dir);
    Tmpfs scratch(passwdHome, "size=16m");
    QVERIFY(scratch.mounted());
    struct Restore {
        QByteArray home = qgetenv("HOME");
        ~Restore() { qputenv("HOME", home); }
    } restore;
    qunsetenv("HOME");
    {
        FakeMarker marker;
        ModalAnswerer boxes;
        boxes.answer(QStringLiteral("Перед началом тестовой записи"), QMessageBox::Ok);
        ExampleApp app(marker.path());
        QCOMPARE(app.disk.home(), passwdHome);
        QVERIFY(QFileInfo(passwdHome + QStringLiteral("/Музыка")).isDir());
        QCOMPARE(app.disk.testRecordingPath(), passwdHome + QStringLiteral("/test-record-talvo.mp3"));
    }
}

void TestFaults::programKilledMidAnswer()
{
    TempHome home;
    // The station in a process of its own: this test program started again.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--station-child")});
    QVERIFY(child.waitForStarted());
    QByteArray said;
    while (!said.contains("ANSWERING") && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        said += child.readAll();
    }
    QVERIFY(said.contains("ANSWERING"));
    QTest::qWait(3000);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());

    const QDir recordings(home.path() + QStringLiteral("/Музыка/ТАЛВО"));
    const QStringList shifts = recordings.entryList({QStringLiteral("*.mp3")}, QDir::Files);
    const QStringList reports = recordings.entryList({QStringLiteral("ОТЧЕТ-*.txt")}, QDir::Files);
    QCOMPARE(shifts.size(), 1);
    QCOMPARE(reports.size(), 1);
    const QString oldShift = recordings.filePath(shifts.first());
    const QStringList answers = QDir(recordings.filePath(QStringLiteral("9_А")))
                                    .entryList(QDir::Files, QDir::Time | QDir::Reversed);
    QCOMPARE(answers.size(), 2);
    // The captures outlive the station; what they wrote is playable already.
    const QString oldAnswer = recordings.filePath(QStringLiteral("9_А/") + answers.last());
    QVERIFY(mediaDurationSeconds(oldShift) > 3);
    QVERIFY(mediaDurationSeconds(oldAnswer) > 2);
    const QString report = recordings.filePath(reports.first());
    QVERIFY(readText(report).startsWith(QStringLiteral("1) Иванов Иван - 9 А класс - Начало: ")));

    // A new start works normally beside the captures left over.
    RealPath path;
    Station s(false);
    ModalAnswerer &boxes = s.boxes;
    ExampleApp *app = s.app.get();
    realReady(s);
    QCOMPARE(phaseOf(*app), QStringLiteral("Ready"));
    app->EditChange->setText(QStringLiteral("3"));
    app->EditFlow->setText(QStringLiteral("1"));
    app->EditRoom->setText(QStringLiteral("14"));
    boxes.answer(QStringLiteral("Начать основную запись смены?"), QMessageBox::Yes);
    click(app->BtnStartMainRecord);
    QCOMPARE(phaseOf(*app), QStringLiteral("ShiftRecording"));
    QTest::qWait(3000);
    boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
    boxes.answer(QStringLiteral("Основная запись смены завершена! Отчёт сформирован."), QMessageBox::Ok);
    click(app->BtnStopMainRecord);
    QCOMPARE(boxes.pending(), 0);
    QCOMPARE(boxes.unexpected(), 0);

    const QStringList after = recordings.entryList({QStringLiteral("*.mp3")}, QDir::Files);
    QCOMPARE(after.size(), 2);
    for (const QString &f : after) {
        QVERIFY2(mediaDurationSeconds(recordings.filePath(f)) > 2, qPrintable(f));
        QVERIFY(meanVolumeDb(recordings.filePath(f)) > -40);
    }
    QVERIFY(readText(report).startsWith(QStringLiteral("1) Иванов Иван")));
    // The old answer's capture still runs until an answer is stopped by name;
    // end it the way the station would.
    QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("ffmpeg")});
    QTRY_VERIFY(!processRunning(QStringLiteral("ffmpeg")));
    QVERIFY(mediaDurationSeconds(oldAnswer) > 2);
}

void TestFaults::healthyRecordingsNeverWarn()
{
    // Minutes of a real shift with a long answer: the watch must stay
    // silent over lame's and ffmpeg's ordinary write pattern.
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;
    realReady(s);
    startShift(s);
    QTest::qWait(10000);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), true);
    QTest::qWait(150000);
    QCOMPARE(s.boxes.unexpected(), 0); // no box came that the operator did not ask for
    QCOMPARE(phaseOf(a), QStringLiteral("Answering"));
    const QString answer = shownFile(s, a.LabelStudentFileAddress);
    stopAnswer(s);
    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
    QVERIFY(qAbs(mediaDurationSeconds(answer) - 150) < 2);
}

// The station as a process of its own for programKilledMidAnswer: one
// answer stopped and reported, a second one running when it is killed.
static int runStationChild()
{
    RealPath path;
    Station s(false);
    ExampleApp &a = *s.app;
    realReady(s);
    startShift(s, QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("14"));
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Иванов Иван"));
    waitForSound(s, a.LabelStudentFileAddress, 1.5);
    stopAnswer(s);
    QTest::qWait(1100); // the next answer's file gets another second in its name
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), true);
    waitForSound(s, a.LabelStudentFileAddress, 1);
    fputs("ANSWERING\n", stdout);
    fflush(stdout);
    return QApplication::exec();
}

int main(int argc, char **argv)
{
    // A mount namespace of its own, made before Qt starts any thread, lets
    // the tests mount small or read-only disks without touching the machine.
    const bool child = argc > 1 && qstrcmp(argv[1], "--station-child") == 0;
    if (!child)
        g_canMount = enterPrivateMountNamespace();
    QApplication app(argc, argv);
    if (child) {
        // The parent's temporary HOME came with the environment.
        return runStationChild();
    }
    TestFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"
