// Faults met with the real programs: each ends with the operator told and
// nothing already recorded lost.
#include "app/real_station.h"

#include "app/ending_signals.h"
#include "app/station_lock.h"
#include "app/station_main.h"
#include "capture/recovery_note.h"
#include "records/shift_journal.h"
#include "capture/process_launcher.h"
#include "records/shift_report.h"
#include "capture/notifier_connect.h"
#include "capture/tool_log.h"
#include "support/private_mounts.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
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
    void endsWithoutClose_data();
    void endsWithoutClose();
    void secondStart_data();
    void secondStart();
    void usersOwnCaptureSurvives();
    void killedDuringRecovery();
    void signalDuringStartup();
    void interruptedAnswerGetsItsLine();
    void killedDuringSoundTest();
    void recordingsFolderIsALink();
    void closeDuringSoundTest_data();
    void closeDuringSoundTest();
    void startedWithStandardErrorClosed();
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
    boxes.answer(QStringLiteral("На диске мало места"), QMessageBox::Yes);
    boxes.answer(QStringLiteral("На диске мало места"), QMessageBox::Yes);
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
    // Nor does the journal take the records.
    boxes.answerEvery(QStringLiteral("не внесена в журнал смены"), QMessageBox::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(
        textsSince(boxes, 0).contains(QStringLiteral("Запись ответа остановилась")), 30000);
    boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
    boxes.answer(QStringLiteral("Строка отчёта не записана"), QMessageBox::Ok);
    boxes.answer(QStringLiteral("только часть ответа"), QMessageBox::Ok);
    click(app->BtnStopStudentRecord);
    QTRY_VERIFY(app->centralwidget->isEnabled()); // the stop has saved its file
    const QString told = textsSince(boxes, 0);
    // The line the report could not take is shown to be written down by hand.
    QVERIFY2(told.contains(QStringLiteral("1) Петров - 9 класс - Начало: ")), qPrintable(told));
    // What stopped the answer is named: the disk, not the microphone, and
    // what the file kept.
    ModalAnswerer::Box stopped;
    for (const ModalAnswerer::Box &box : boxes.seen()) {
        if (box.text.contains(QStringLiteral("Запись ответа остановилась")))
            stopped = box;
    }
    const QString whole = stopped.text + QLatin1Char('\n') + stopped.informative;
    QVERIFY2(stopped.text.contains(
                 QStringLiteral("Запись ответа остановилась: на диске закончилось место")),
             qPrintable(whole));
    QVERIFY2(stopped.informative.contains(answer), qPrintable(whole));
    QVERIFY2(stopped.informative.contains(
                 QRegularExpression(QStringLiteral("В файле сохранено \\d\\d:\\d\\d записи"))),
             qPrintable(whole));
    QVERIFY2(!whole.contains(QStringLiteral("микрофон")), qPrintable(whole));
    // And the report keeps no half of it: only whole lines, here none.
    QCOMPARE(QFileInfo(app->result).size(), 0);

    // What fitted on the disk stays playable.
    QVERIFY2(mediaDurationSeconds(answer) > 1.0, qPrintable(QString::number(mediaDurationSeconds(answer))));
    QVERIFY(mediaDurationSeconds(shift) > 1.0);
    boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
    boxes.answer(QStringLiteral("ошибкой"), QMessageBox::Ok);
    click(app->BtnStopMainRecord);
    QTRY_VERIFY(app->centralwidget->isEnabled()); // the stop has saved its file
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

namespace {

// The station in a process of its own (this test program started again,
// see runStationChild), answering its first student and recording the
// second. Its standard error is left to the test's.
bool startStationChild(QProcess &child, const QString &mode = QStringLiteral("--station-child"),
                       const QByteArray &until = "ANSWERING",
                       const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {mode});
    if (!child.waitForStarted())
        return false;
    QByteArray said;
    while (!said.contains(until) && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        said += child.readAll();
    }
    return said.contains(until);
}

// The journal beside `report` has one "end" record for each of the shift's
// three recordings (the shift and two answers), each with the hash, size
// and length of its file as it is now; `recovered` of them were written by
// a later start after a crash.
void checkJournalEnds(const QString &report, int recovered)
{
    const QDir recordings = QFileInfo(report).dir();
    const recording::JournalReading journal =
        recording::readJournal(recording::journalPathForReport(report));
    QVERIFY(journal.opened);
    QVERIFY(recording::unfinishedRecordings(journal.records).isEmpty());
    QStringList ended;
    int recoveredSeen = 0;
    for (const recording::JournalRecord &r : journal.records) {
        if (r.event != recording::JournalRecord::Event::End)
            continue;
        ended << r.file;
        recoveredSeen += r.recovered ? 1 : 0;
        QFile file(recordings.filePath(r.file));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(r.file));
        QCOMPARE(r.sha256, QString::fromLatin1(
                               QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                   .toHex()));
        QCOMPARE(r.size, file.size());
        const double probed = mediaDurationSeconds(file.fileName());
        QVERIFY2(probed > 1 && qAbs(r.lengthMs / 1000.0 - probed) < 0.1,
                 qPrintable(QStringLiteral("%1: journal %2 ms, ffprobe %3 s")
                                .arg(r.file)
                                .arg(r.lengthMs)
                                .arg(probed)));
    }
    QCOMPARE(ended.size(), 3);
    QCOMPARE(ended.removeDuplicates(), 0);
    QCOMPARE(recoveredSeen, recovered);
}

QString recordingsOf(const TempHome &home)
{
    return home.path() + QStringLiteral("/Музыка/ТАЛВО");
}

// The answers' files of class 9 А, oldest first.
QStringList answerFiles(const TempHome &home)
{
    const QDir folder(recordingsOf(home) + QStringLiteral("/9_А"));
    QStringList files;
    for (const QString &name : folder.entryList(QDir::Files, QDir::Time | QDir::Reversed))
        files << folder.filePath(name);
    return files;
}

// The station's programs still running, by name; empty when none is.
QString capturesRunning()
{
    QStringList running;
    for (const char *name : {"arecord", "lame", "ffmpeg", "ffplay"}) {
        for (int pid : processIds(QLatin1String(name))) {
            // With what it reads and writes, to tell which one it is.
            running << QStringLiteral("%1 %2 (%3 > %4)")
                           .arg(QLatin1String(name))
                           .arg(pid)
                           .arg(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/0").arg(pid)),
                                QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/1").arg(pid)));
        }
    }
    return running.join(QStringLiteral(", "));
}

// Where descriptor `fd` of `pid` leads.
QString descriptorTarget(int pid, int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd));
}

} // namespace

void TestFaults::programKilledMidAnswer()
{
    TempHome home;
    QProcess child;
    QVERIFY(startStationChild(child));
    QTest::qWait(3000); // seconds of the second answer, to find again later
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());

    const QDir recordings(recordingsOf(home));
    const QStringList shifts = recordings.entryList({QStringLiteral("*.mp3")}, QDir::Files);
    const QStringList reports = recordings.entryList({QStringLiteral("ОТЧЕТ-*.txt")}, QDir::Files);
    QCOMPARE(shifts.size(), 1);
    QCOMPARE(reports.size(), 1);
    const QString oldShift = recordings.filePath(shifts.first());
    const QStringList answers = answerFiles(home);
    QCOMPARE(answers.size(), 2);
    const QString oldAnswer = answers.last();
    const QString report = recordings.filePath(reports.first());
    QVERIFY(readText(report).startsWith(QStringLiteral("1) Иванов Иван - 9 А класс - Начало: ")));
    // The captures outlive the station that was killed.
    QVERIFY(processRunning(QStringLiteral("ffmpeg")));
    QVERIFY(processRunning(QStringLiteral("arecord")));
    QVERIFY(processRunning(QStringLiteral("lame")));

    // The next start ends them and says what it saved.
    const QString recovered = QStringLiteral("остановлены и сохранены");
    RealPath path;
    Station s(false, {recovered});
    ModalAnswerer &boxes = s.boxes;
    ExampleApp *app = s.app.get();
    QVERIFY2(capturesRunning().isEmpty(), qPrintable(capturesRunning()));
    QCOMPARE(boxes.seen().size(), 2);
    const QString told = boxes.seen().first().text;
    QVERIFY2(told.contains(recovered), qPrintable(told));
    QCOMPARE(boxes.seen().first().icon, QMessageBox::Warning);
    // The answer that was running has its line in the report now, in the
    // report's own format, and the box quotes it.
    const QStringList reportLines = readText(report).trimmed().split(QLatin1Char('\n'));
    QCOMPARE(reportLines.size(), 2);
    QVERIFY2(reportLines.last().startsWith(QStringLiteral("2) Петров Пётр - 9 А класс - Начало: ")),
             qPrintable(reportLines.last()));
    QVERIFY(reportLines.last().endsWith(QStringLiteral(" - Обучающийся с ОВЗ")));
    QVERIFY2(told.contains(QStringLiteral("В отчёт смены добавлена строка")), qPrintable(told));
    QVERIFY2(told.contains(reportLines.last()), qPrintable(told));
    for (const QString &file : {oldShift, oldAnswer}) {
        QVERIFY2(told.contains(app->disk.shown(file)), qPrintable(told));
        // Finished files that hold the tone, as long as the box says.
        const double seconds = mediaDurationSeconds(file);
        QVERIFY2(seconds > 2, qPrintable(file));
        QVERIFY(meanVolumeDb(file) > -40);
        // The length told is the file's, to the second.
        const QRegularExpression length(QRegularExpression::escape(app->disk.shown(file)) +
                                        QStringLiteral(" \\((\\d\\d):(\\d\\d)\\)"));
        const QRegularExpressionMatch match = length.match(told);
        QVERIFY2(match.hasMatch(), qPrintable(told));
        const int toldSeconds = match.captured(1).toInt() * 60 + match.captured(2).toInt();
        QVERIFY2(qAbs(toldSeconds - seconds) <= 1.0, qPrintable(told));
    }
    // lame finished the shift's file, as it does at the end of its input,
    // rather than being cut off: its first frame carries the summary
    // ("Info") that lame writes last.
    QFile shiftFile(oldShift);
    QVERIFY(shiftFile.open(QIODevice::ReadOnly));
    QVERIFY(shiftFile.read(600).contains("Info"));
    shiftFile.close();
    // The first answer was saved by the killed station; the shift and the
    // second answer by this one, as recovered.
    checkJournalEnds(report, 2);
    const qint64 oldShiftSize = QFileInfo(oldShift).size();
    const qint64 oldAnswerSize = QFileInfo(oldAnswer).size();

    // A new shift with an answer is recorded beside them.
    realReady(s);
    QCOMPARE(phaseOf(*app), QStringLiteral("Ready"));
    startShift(s, QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("14"));
    QCOMPARE(phaseOf(*app), QStringLiteral("ShiftRecording"));
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Сидоров Сидор"));
    QVERIFY(waitForSound(s, app->LabelStudentFileAddress, 2));
    stopAnswer(s);
    QVERIFY(waitForSound(s, app->LabelMainFileAddress, 3));
    stopShift(s);
    QCOMPARE(boxes.pending(), 0);
    QCOMPARE(boxes.unexpected(), 0);

    const QStringList after = recordings.entryList({QStringLiteral("*.mp3")}, QDir::Files);
    QCOMPARE(after.size(), 2);
    QCOMPARE(answerFiles(home).size(), 3);
    for (const QString &f : after) {
        QVERIFY2(mediaDurationSeconds(recordings.filePath(f)) > 2, qPrintable(f));
        QVERIFY(meanVolumeDb(recordings.filePath(f)) > -40);
    }
    QCOMPARE(QFileInfo(oldShift).size(), oldShiftSize);
    QCOMPARE(QFileInfo(oldAnswer).size(), oldAnswerSize);
    QVERIFY(readText(report).startsWith(QStringLiteral("1) Иванов Иван")));
}

namespace {

// An X server of the test's own, for a station on the real xcb platform.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x1024x24")});
        QByteArray said;
        while (!said.contains('\n') && m_server.waitForReadyRead(10000))
            said += m_server.readAllStandardOutput();
        m_display = said.trimmed();
    }
    ~PrivateDisplay() { end(); }
    QByteArray name() const { return m_display.isEmpty() ? QByteArray() : ":" + m_display; }
    void end()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(10000);
        }
    }

private:
    QProcess m_server;
    QByteArray m_display;
};

QString reportOf(const TempHome &home)
{
    const QDir recordings(recordingsOf(home));
    return recordings.filePath(
        recordings.entryList({QStringLiteral("ОТЧЕТ-*.txt")}, QDir::Files).value(0));
}

QString shiftOf(const TempHome &home)
{
    const QDir recordings(recordingsOf(home));
    return recordings.filePath(recordings.entryList({QStringLiteral("*.mp3")}, QDir::Files).value(0));
}

// lame finished the file, as it does at the end of its input, rather than
// being cut off: its first frame carries the summary ("Info") written last.
bool finishedByLame(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(600).contains("Info");
}

} // namespace

void TestFaults::endsWithoutClose_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("display lost") << "display";
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("SIGHUP") << "SIGHUP";
    QTest::newRow("qFatal") << "FATAL";
    QTest::newRow("exit() in a library") << "EXIT";
}

void TestFaults::endsWithoutClose()
{
    // The station on a real X server, a shift and an answer running, ended
    // in every way that is not a close by the operator.
    QFETCH(QString, how);
    TempHome home;
    PrivateDisplay display;
    QVERIFY(!display.name().isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.name()));
    QProcess child;
    QVERIFY(startStationChild(child, QStringLiteral("--station-child"), "ANSWERING", env));
    const QString answer = answerFiles(home).last();
    QTest::qWait(2000);

    if (how == QLatin1String("display"))
        display.end();
    else if (how == QLatin1String("SIGTERM"))
        ::kill(pid_t(child.processId()), SIGTERM);
    else if (how == QLatin1String("SIGHUP"))
        ::kill(pid_t(child.processId()), SIGHUP);
    else
        child.write(how.toLatin1() + '\n');
    QVERIFY(child.waitForFinished(30000));

    QVERIFY2(capturesRunning().isEmpty(), qPrintable(capturesRunning()));
    for (const QString &file : {answer, shiftOf(home)}) {
        QVERIFY2(mediaDurationSeconds(file) > 2, qPrintable(file));
        QVERIFY(meanVolumeDb(file) > -40);
    }
    QVERIFY(finishedByLame(shiftOf(home)));
    QVERIFY2(readText(reportOf(home)).contains(QStringLiteral("\n2) Петров Пётр - 9 А класс")),
             qPrintable(readText(reportOf(home))));
    // Saved whole by the station itself, each with its "end" record.
    checkJournalEnds(reportOf(home), 0);
}

void TestFaults::secondStart_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("runtime folder unset in the second") << "unset";
    QTest::newRow("runtime folder read-only") << "read-only";
    QTest::newRow("lock files deleted") << "deleted";
}

void TestFaults::secondStart()
{
    if (!g_canMount)
        QSKIP("needs root for a private mount namespace");
    QFETCH(QString, how);
    TempHome home;
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess first;
    QVERIFY(startStationChild(first, QStringLiteral("--station-child"), "ANSWERING", env));
    const QString shift = shiftOf(home);

    QTemporaryDir readOnlyPlace;
    std::unique_ptr<Tmpfs> readOnly;
    if (how == QLatin1String("unset")) {
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    } else if (how == QLatin1String("read-only")) {
        readOnly.reset(new Tmpfs(readOnlyPlace.path(), "ro,size=64k"));
        QVERIFY(readOnly->mounted());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), readOnlyPlace.path());
    } else {
        for (const QString &folder :
             {runtime.path(), home.path() + QStringLiteral("/.local/state/vorarezididez")}) {
            QDir dir(folder);
            for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
                QVERIFY(dir.remove(name));
        }
    }
    QProcess second;
    QVERIFY(startStationChild(second, QStringLiteral("--second-start"), "REFUSED", env));
    second.waitForFinished(30000);
    QCOMPARE(second.state(), QProcess::NotRunning);
    QCOMPARE(second.exitCode(), 1);

    // The first station's recordings go on, with the room's sound.
    const qint64 size = QFileInfo(shift).size();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(shift).size() > size + 2 * kSecondOfSound, 20000);
    QCOMPARE(first.state(), QProcess::Running);
    ::kill(pid_t(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(30000));
    QVERIFY2(capturesRunning().isEmpty(), qPrintable(capturesRunning()));
    QVERIFY(meanVolumeDb(shift) > -40);
    QVERIFY(mediaDurationSeconds(shift) > 4);
    QVERIFY(finishedByLame(shift));
}

void TestFaults::usersOwnCaptureSurvives()
{
    // The user's own ffmpeg, recording into the station's folder: no
    // leftover of the station's, however much it looks like one.
    TempHome home;
    RealPath path;
    QVERIFY(QDir().mkpath(recordingsOf(home)));
    const QString own = recordingsOf(home) + QStringLiteral("/my-own-export.mp3");
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Started from another session of the user's: the fixture's clean-up,
    // which ends what runs with the test's HOME, leaves it alone too.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QStringLiteral("/"));
    ffmpeg.setProcessEnvironment(env);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-i"),
                  QStringLiteral("default"), QStringLiteral("-t"), QStringLiteral("60"),
                  QStringLiteral("-flush_packets"), QStringLiteral("1"), own});
    QVERIFY(ffmpeg.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(own).size() >= kSecondOfSound, 10000);
    {
        Station s(false);
        QCOMPARE(s.boxes.seen().size(), 1); // the start-up notice only
        QTest::qWait(1500);
        QCOMPARE(ffmpeg.state(), QProcess::Running);
    }
    const qint64 size = QFileInfo(own).size();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(own).size() > size, 5000);
    ffmpeg.terminate();
    QVERIFY(ffmpeg.waitForFinished(30000));
}

void TestFaults::killedDuringRecovery()
{
    TempHome home;
    QProcess first;
    QVERIFY(startStationChild(first));
    QTest::qWait(2000);
    ::kill(pid_t(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished());
    const QString answer = answerFiles(home).last();
    const QString shift = shiftOf(home);

    // The next start is killed in the middle of its recovery, once it knows
    // which recordings it ends.
    QProcess recovering;
    recovering.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    recovering.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--recover-child")});
    QVERIFY(recovering.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(recording::recoveryNotePath()), 20000);
    ::kill(pid_t(recovering.processId()), SIGKILL);
    QVERIFY(recovering.waitForFinished());

    // The start after it still says what was recovered; HOME reaches the
    // same home through a link this time, which changes none of the paths
    // the box shows.
    QTemporaryDir links;
    const QString linkedHome = links.filePath(QStringLiteral("home"));
    QVERIFY(QFile::link(home.path(), linkedHome));
    EnvOverride throughLink("HOME", QFile::encodeName(linkedHome));
    const QString recovered = QStringLiteral("остановлены и сохранены");
    RealPath path;
    Station s(false, {recovered});
    QVERIFY2(capturesRunning().isEmpty(), qPrintable(capturesRunning()));
    QCOMPARE(s.boxes.seen().size(), 2);
    const QString told = s.boxes.seen().first().text;
    for (const QString &file : {answer, shift}) {
        const QString shown = file.mid(home.path().size());
        QVERIFY(shown.startsWith(QStringLiteral("/Музыка/ТАЛВО/")));
        QVERIFY2(told.contains(QLatin1Char('\n') + shown + QStringLiteral(" (")), qPrintable(told));
    }
    QVERIFY(!QFileInfo::exists(recording::recoveryNotePath()));
    QVERIFY(finishedByLame(shift));
}

void TestFaults::signalDuringStartup()
{
    // A logout while the start-up notice waits for its OK: the station ends
    // at once rather than hang until the session kills it.
    TempHome home;
    QProcess starting;
    QVERIFY(startStationChild(starting, QStringLiteral("--startup-child"), "NOTICE"));
    ::kill(pid_t(starting.processId()), SIGTERM);
    QVERIFY(starting.waitForFinished(10000));
    QCOMPARE(starting.exitStatus(), QProcess::NormalExit);
    QCOMPARE(starting.exitCode(), 0);
}

void TestFaults::interruptedAnswerGetsItsLine()
{
    // What a crash in the middle of an answer leaves when the captures died
    // with the station (a power cut): the answer's file, and its "begin" in
    // the shift's journal without an "end".
    TempHome home;
    const QString folder = recordingsOf(home) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder + QStringLiteral("9_А")));
    const QString stem = QStringLiteral("2смена-1поток-14кабинет-5.3.2024-10-00-00");
    const QString report = folder + QStringLiteral("ОТЧЕТ-") + stem + QStringLiteral(".txt");
    const QString journal = recording::journalPathForReport(report);
    const QString first = QStringLiteral("1) Иванов Иван - 9 А класс - Начало: 10:01:00 - "
                                         "Окончание: 10:05:00 - Длительность: 04:00 - "
                                         "Обучающийся без ОВЗ");
    QVERIFY(recording::appendReportLine(report, first));
    const QString answerFile = QStringLiteral("9_А/Петров_Пётр-10-15-00-ОВЗ.mp3");
    QProcess encode;
    encode.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:duration=75.5"), QStringLiteral("-ac"),
                  QStringLiteral("2"), folder + answerFile});
    QVERIFY(encode.waitForFinished(60000));
    QCOMPARE(encode.exitCode(), 0);
    recording::JournalRecord begin;
    begin.kind = recording::JournalRecord::Kind::Answer;
    begin.number = 2;
    begin.name = QStringLiteral("Петров Пётр");
    begin.className = QStringLiteral("9 А");
    begin.extended = true;
    begin.date = QStringLiteral("2024-03-05");
    begin.start = QStringLiteral("10:15:00");
    begin.file = answerFile;
    QVERIFY(recording::appendJournalRecord(journal, begin));

    const QString line = QStringLiteral("2) Петров Пётр - 9 А класс - Начало: 10:15:00 - "
                                        "Окончание: 10:16:15 - Длительность: 01:15 - "
                                        "Обучающийся с ОВЗ");
    {
        Station s(false, {QStringLiteral("добавлена строка")});
        QCOMPARE(s.boxes.pending(), 0);
        QVERIFY2(s.boxes.seen().first().text.contains(line),
                 qPrintable(s.boxes.seen().first().text));
    }
    QCOMPARE(readText(report), first + QLatin1Char('\n') + line + QLatin1Char('\n'));
    const recording::JournalReading reading = recording::readJournal(journal);
    QCOMPARE(reading.records.size(), 2);
    const recording::JournalRecord end = reading.records.last();
    QVERIFY(end.event == recording::JournalRecord::Event::End);
    QVERIFY(end.recovered);
    QCOMPARE(end.reportLine, line);
    QCOMPARE(end.durationSeconds, 75);

    // Told once: the next start has nothing to add.
    Station again(false);
    QCOMPARE(again.boxes.seen().size(), 1);
    QCOMPARE(readText(report).count(QLatin1Char('\n')), 2);
}

void TestFaults::killedDuringSoundTest()
{
    TempHome home;
    QProcess testing;
    QVERIFY(startStationChild(testing, QStringLiteral("--sound-test-child"), "TESTING"));
    ::kill(pid_t(testing.processId()), SIGKILL);
    QVERIFY(testing.waitForFinished());
    QVERIFY(processRunning(QStringLiteral("arecord")));

    // The test's capture is ended quietly: it is no exam recording.
    RealPath path;
    Station s(false);
    QTRY_VERIFY2(capturesRunning().isEmpty(), qPrintable(capturesRunning()));
    QCOMPARE(s.boxes.seen().size(), 1); // the start-up notice only
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestFaults::recordingsFolderIsALink()
{
    // The recordings on another disk of the user's, ТАЛВО a link to them.
    TempHome home;
    QTemporaryDir bigDisk;
    const QString target = bigDisk.filePath(QStringLiteral("записи"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/Музыка")));
    QVERIFY(QFile::link(target, recordingsOf(home)));
    RealPath path;
    Station s(false);
    ExampleApp &a = *s.app;
    realReady(s);
    startShift(s);
    QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    QVERIFY(waitForSound(s, a.LabelStudentFileAddress, 2));
    const QString answer = shownFile(s, a.LabelStudentFileAddress);
    const QString shift = shownFile(s, a.LabelMainFileAddress);
    stopAnswer(s);
    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
    for (const QString &file : {answer, shift}) {
        QVERIFY2(QFileInfo(file).canonicalFilePath().startsWith(target + QLatin1Char('/')),
                 qPrintable(file));
        QVERIFY(meanVolumeDb(file) > -40);
    }
    QVERIFY(readText(a.result).startsWith(QStringLiteral("1) Петров Пётр - 9 А класс")));
    QVERIFY(QFileInfo(recordingsOf(home)).isSymLink());
}

void TestFaults::closeDuringSoundTest_data()
{
    QTest::addColumn<bool>("duringPlayback");

    QTest::newRow("while capturing") << false;
    QTest::newRow("while playing back") << true;
}

void TestFaults::closeDuringSoundTest()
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

void TestFaults::startedWithStandardErrorClosed()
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
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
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
    QVERIFY(said.contains("ANSWERING"));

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
    QTest::qWait(2000);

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

// The station as a process of its own, made by the station's own start-up
// (runStation): one answer stopped and reported, a second one running. A
// line "FATAL" or "EXIT" on its standard input then ends it the way a
// library's qFatal() or exit() would.
static int runStationChild()
{
    RealPath path;
    Station s{Station::WindowLater{}};
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    recording::onActivated(&input, &input, [] {
        char line[16] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0)
            return;
        if (qstrncmp(line, "FATAL", 5) == 0)
            qFatal("a library gives up");
        if (qstrncmp(line, "EXIT", 4) == 0)
            ::exit(3);
    });
    const int code = runStation(s.marker.path(), [&](ExampleApp &window) {
        s.app.reset(&window);
        ExampleApp &a = *s.app;
        realReady(s);
        startShift(s, QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("14"));
        startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Иванов Иван"));
        waitForSound(s, a.LabelStudentFileAddress, 1.5);
        stopAnswer(s);
        QTest::qWait(1100); // the next answer's file gets another second in its name
        startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), true);
        waitForSound(s, a.LabelStudentFileAddress, 1);
        s.app.release();
        fputs("ANSWERING\n", stdout);
        fflush(stdout);
    });
    // Straight out, as the station leaves: the fixture's clean-up would end
    // whatever the station failed to.
    _exit(code);
}

// A second start while the first station records: says REFUSED when the
// start-up refused it with the box that tells the operator so.
static int runSecondStart()
{
    Station s{Station::WindowLater{}};
    s.boxes.answer(QStringLiteral("Программа записи уже открыта"), QMessageBox::Ok);
    const int code = runStation(s.marker.path(), [](ExampleApp &) {
        fputs("STARTED\n", stdout);
        fflush(stdout);
        _exit(0);
    });
    if (code == 1 && s.boxes.seenTexts().join(QString()).contains(QStringLiteral("уже открыта")))
        fputs("REFUSED\n", stdout);
    fflush(stdout);
    _exit(code);
}

// A start whose recovery box stays open, to be killed in the middle.
static int runRecoverChild()
{
    RealPath path;
    Station s{Station::WindowLater{}};
    s.boxes.answer(QStringLiteral("остановлены и сохранены"), QMessageBox::Ok, [] { return false; });
    _exit(runStation(s.marker.path()));
}

// A start whose notice stays open: says NOTICE once it is up.
static int runStartupChild()
{
    testsupport::ModalAnswerer boxes;
    FakeMarker marker;
    boxes.answer(QStringLiteral("Перед началом тестовой записи"), QMessageBox::Ok, [] {
        static bool said = false;
        if (!said) {
            fputs("NOTICE\n", stdout);
            fflush(stdout);
            said = true;
        }
        return false;
    });
    _exit(runStation(marker.path(), [](ExampleApp &) {
        fputs("WINDOW\n", stdout);
        fflush(stdout);
    }));
}

// A station in the middle of its sound test, capturing: says TESTING.
static int runSoundTestChild()
{
    RealPath path;
    Station s{Station::WindowLater{}};
    _exit(runStation(s.marker.path(), [&](ExampleApp &window) {
        s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
        click(window.BtnStartTestRecord);
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(window.disk.testRecordingPath()).size() >= kSecondOfSound, 10000);
        fputs("TESTING\n", stdout);
        fflush(stdout);
    }));
}

int main(int argc, char **argv)
{
    // A mount namespace of its own, made before Qt starts any thread, lets
    // the tests mount small or read-only disks without touching the machine.
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool child = mode.endsWith("-child") || mode == "--second-start";
    if (child) {
        recording::openStandardDescriptors();
        // A child ends with _exit, as the station does, so its temporary
        // folders would outlive it: it makes them in the home that the test
        // made for it, which the test removes.
        const QByteArray home = qgetenv("HOME");
        if (!home.isEmpty() && QDir().mkpath(QFile::decodeName(home + "/tmp")))
            qputenv("TMPDIR", home + "/tmp");
    }
    std::unique_ptr<Tmpfs> ownHome;
    if (!child) {
        g_canMount = enterPrivateMountNamespace();
        // The stations of this run lock the user's home from the password
        // database and keep their capture mark below it: a scratch disk
        // there keeps them apart from any other run on the machine.
        const passwd *pw = getpwuid(getuid());
        if (g_canMount && pw && pw->pw_dir)
            ownHome.reset(new Tmpfs(QFile::decodeName(pw->pw_dir), "size=1m,mode=0755"));
    }
    QApplication app(argc, argv);
    // The parent's temporary HOME came with the environment.
    if (mode == "--station-child")
        return runStationChild();
    if (mode == "--second-start")
        return runSecondStart();
    if (mode == "--recover-child")
        return runRecoverChild();
    if (mode == "--sound-test-child")
        return runSoundTestChild();
    if (mode == "--startup-child")
        return runStartupChild();
    TestFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"
