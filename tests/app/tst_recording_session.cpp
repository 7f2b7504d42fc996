// Every way a recording ends: one report line and one "end" record whose hash
// is that of the file its writer finished, never of a file still growing.
#include "app/real_station.h"

#include "app/station_main.h"
#include "capture/notifier_connect.h"
#include "records/shift_journal.h"
#include "support/child_word.h"
#include "support/private_mounts.h"
#include "support/watch_scale.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

using namespace testsupport;
using Reason = RecordingSession::EndReason;
Q_DECLARE_METATYPE(RecordingSession::EndReason)

namespace {

QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// The "end" records of the journal beside `report` for the recording `file`
// (relative to the recordings folder, as the journal names it).
QList<recording::JournalRecord> endsOf(const QString &report, const QString &file)
{
    QList<recording::JournalRecord> ends;
    const recording::JournalReading journal =
        recording::readJournal(recording::journalPathForReport(report));
    for (const recording::JournalRecord &r : journal.records) {
        if (r.event == recording::JournalRecord::Event::End && r.file == file)
            ends << r;
    }
    return ends;
}

int linesStartingWith(const QString &report, const QString &head)
{
    int n = 0;
    for (const QString &line : readText(report).split(QLatin1Char('\n')))
        n += line.startsWith(head) ? 1 : 0;
    return n;
}

// The file's one "end" record holds the hash and size of the file as it is
// now, with its writer gone for good.
void checkOneEnd(const QString &report, const QString &recordings, const QString &path)
{
    const QString file = QDir(recordings).relativeFilePath(path);
    const QList<recording::JournalRecord> ends = endsOf(report, file);
    QCOMPARE(ends.size(), 1);
    QCOMPARE(ends.first().sha256, sha256Of(path));
    QCOMPARE(ends.first().size, QFileInfo(path).size());
}

// A station recording one answer whose capture ignores the signal to stop.
struct StubbornAnswer {
    StandInPath path;
    EnvOverride stubborn{"STANDIN_FFMPEG_IGNORE_TERM", "1"};
    Station s;
    QString answer; // the answer's file
    QString file;   // the same, as the journal names it
    QString report;

    StubbornAnswer()
    {
        acceptSoundTest(s);
        startShift(s);
        startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Иванов Иван"));
        answer = shownFile(s, s.app->LabelStudentFileAddress);
        file = QDir(s.app->disk.recordingsFolder()).relativeFilePath(answer);
        report = s.app->result;
    }
};

// The stubborn answer's one "end" record: its writer was killed, and the
// hash is that of the file as the killed writer left it.
void checkKilledEnd(const StubbornAnswer &t)
{
    const QList<recording::JournalRecord> ends = endsOf(t.report, t.file);
    QCOMPARE(ends.size(), 1);
    QVERIFY(ends.first().writerKilled);
    QCOMPARE(ends.first().sha256, sha256Of(t.answer));
}

// A disk that no longer answers, as the station meets it: its save worker
// does not come back. Held from the guard's making until it goes, however
// the test ends.
class StuckDisk
{
public:
    explicit StuckDisk(SaveQueue &saves) : m_gate(std::make_shared<QSemaphore>())
    {
        saves.run([gate = m_gate] { gate->acquire(); });
    }
    ~StuckDisk() { m_gate->release(); }
    StuckDisk(const StuckDisk &) = delete;
    StuckDisk &operator=(const StuckDisk &) = delete;

private:
    std::shared_ptr<QSemaphore> m_gate;
};

// A shift on the stand-ins, with the watch times and the ending's bound a
// quarter of the station's.
struct QuickShift {
    ScaledWatches scaled{0.25};
    StandInPath path;
    Station s;

    QuickShift()
    {
        acceptSoundTest(s);
        startShift(s);
    }
};

// The log's word that `path` was left unsaved, required of the test.
void expectLeftUnsaved(const QString &path)
{
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^left unsaved: .*") +
                                            QRegularExpression::escape(path) + QLatin1Char('$')));
}

} // namespace

class TestRecordingSession : public QObject
{
    Q_OBJECT

private slots:
    void everyEnding_data();
    void everyEnding();
    void writerIgnoringTheStop();
    void timeOutUnderTheStopQuestion();
    void endingWaitsOnlySoLong_data();
    void endingWaitsOnlySoLong();
    void closeWaitsForTheOperatorReading();
    void recoveryKillsAStubbornCapture();
    void fatalErrorOnTheSaveWorker();
};

void TestRecordingSession::everyEnding_data()
{
    QTest::addColumn<Reason>("reason");
    QTest::newRow("stopped") << Reason::Stopped;
    QTest::newRow("timed out") << Reason::TimedOut;
    QTest::newRow("signal") << Reason::Signal;
    QTest::newRow("exit") << Reason::Exit;
    // Qt leaves through exit() when the display goes; here from a thread
    // other than the window's, as a fatal error raised elsewhere would.
    QTest::newRow("display lost, from another thread") << Reason::DisplayLost;
    QTest::newRow("writer failed") << Reason::WriterFailed;
    QTest::newRow("recovered") << Reason::Recovered;
}

void TestRecordingSession::everyEnding()
{
    QFETCH(Reason, reason);
    RealPath path;
    Station s;
    realReady(s);
    startShift(s);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Иванов Иван"));
    ExampleApp *a = s.app.get();
    QVERIFY(waitForSound(s, a->LabelStudentFileAddress, 1));
    const QString answer = shownFile(s, a->LabelStudentFileAddress);
    const QString shift = shownFile(s, a->LabelMainFileAddress);
    const QString report = a->result;
    const QString recordings = a->disk.recordingsFolder();

    switch (reason) {
    case Reason::Stopped:
        stopAnswer(s);
        break;
    case Reason::TimedOut:
        s.boxes.answer(QStringLiteral("Время собеседования истекло!"), QMessageBox::Ok);
        for (int i = 0; i < 900; ++i)
            a->update_student_record();
        waitUntilSaved(s);
        break;
    case Reason::Signal: {
        QSignalSpy ended(a, &ExampleApp::ended);
        a->end_on_signal();
        QVERIFY(ended.wait(30000));
        break;
    }
    case Reason::Exit:
        a->end_at_exit(reason);
        break;
    case Reason::DisplayLost: {
        QThread *other = QThread::create([a, reason] { a->end_at_exit(reason); });
        other->start();
        QVERIFY(other->wait(30000));
        delete other;
        break;
    }
    case Reason::WriterFailed:
        // Its watch may see it gone before the operator does.
        s.boxes.answerEvery(QStringLiteral("Запись ответа остановилась"), QMessageBox::Ok);
        for (int pid : processIds(QStringLiteral("ffmpeg")))
            ::kill(pid, SIGKILL);
        QTRY_VERIFY(!processRunning(QStringLiteral("ffmpeg")));
        // The operator stops the answer on the station's alarm: by then the
        // station has seen its capture gone (its last threads too, which
        // the process list does not wait for).
        QTRY_VERIFY_WITH_TIMEOUT(s.boxes.seenTexts().join(QLatin1Char('\n'))
                                     .contains(QStringLiteral("Запись ответа остановилась")),
                                 15000);
        s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
        s.boxes.answer(QStringLiteral("прервалась раньше"), QMessageBox::Ok);
        click(a->BtnStopStudentRecord);
        waitUntilSaved(s);
        {
            // The shift's capture still runs: the box says where the lost
            // minutes are.
            bool pointed = false;
            for (const ModalAnswerer::Box &box : s.boxes.seen())
                if (box.text.contains(QStringLiteral("прервалась раньше")))
                    pointed = box.informative.contains(
                        QStringLiteral("«Восстановить из записи смены»"));
            QVERIFY(pointed);
        }
        break;
    case Reason::Recovered: {
        // The window goes as in a crash, its captures left recording; the
        // next start ends them and finishes what they wrote.
        s.app.reset();
        s.boxes.answer(QStringLiteral("остановлены и сохранены"), QMessageBox::Ok);
        s.boxes.answer(QStringLiteral("Перед началом тестовой записи"), QMessageBox::Ok);
        s.app = std::make_unique<ExampleApp>(s.marker.path());
        QTRY_COMPARE_WITH_TIMEOUT(s.boxes.pending(), 0, 30000);
        QVERIFY(endsOf(report, QDir(recordings).relativeFilePath(answer)).value(0).recovered);
        break;
    }
    }

    QVERIFY(!processRunning(QStringLiteral("ffmpeg")));
    QCOMPARE(linesStartingWith(report, QStringLiteral("1) Иванов Иван - 9 А класс")), 1);
    checkOneEnd(report, recordings, answer);
    QVERIFY(mediaDurationSeconds(answer) > 0.5);
    // The shift, where the ending took it too.
    if (reason != Reason::Stopped && reason != Reason::TimedOut &&
        reason != Reason::WriterFailed)
        checkOneEnd(report, recordings, shift);
    // Nothing came unasked; only a capture that died may have its alarm
    // come back once more after stepping aside for the station's own box.
    for (const ModalAnswerer::Box &box : s.boxes.seen()) {
        if (box.answer != QMessageBox::NoButton)
            continue;
        QVERIFY2(reason == Reason::WriterFailed &&
                     box.text.contains(QStringLiteral("Запись ответа остановилась")),
                 qPrintable(box.text));
    }
}

void TestRecordingSession::writerIgnoringTheStop()
{
    // A capture that goes on appending after it was told to stop: the stop
    // waits for it, then kills it, and only then hashes the file.
    StubbornAnswer t;
    Station &s = t.s;

    s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Запись ответа обучающегося завершена!"), QMessageBox::Ok);
    click(s.app->BtnStopStudentRecord);
    // The line is there at once; no "end" while the writer writes.
    QTRY_COMPARE(linesStartingWith(t.report, QStringLiteral("1) Иванов Иван")), 1);
    const qint64 sizeAtStop = QFileInfo(t.answer).size();
    while (processRunning(QStringLiteral("ffmpeg"))) {
        QVERIFY(endsOf(t.report, t.file).isEmpty());
        QTest::qWait(50);
    }
    QVERIFY(QFileInfo(t.answer).size() > sizeAtStop);
    waitUntilSaved(s);

    checkKilledEnd(t);
    QCOMPARE(endsOf(t.report, t.file).first().size, QFileInfo(t.answer).size());
    const ModalAnswerer::Box told = s.boxes.seen().last();
    QCOMPARE(told.text, QStringLiteral("Запись ответа обучающегося завершена!"));
    QCOMPARE(told.icon, QMessageBox::Warning);
    QVERIFY2(told.informative.startsWith(QStringLiteral("Запись оборвана")),
             qPrintable(told.informative));
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestRecordingSession::timeOutUnderTheStopQuestion()
{
    // The countdown runs out while the stop question is open; the operator
    // answers No, its default, and goes straight on to the next student.
    // The timed-out answer is still saved and told before the form comes
    // back, and the window closes when asked once the shift is over.
    RealPath path;
    Station s;
    ExampleApp *a = s.app.get();
    realReady(s);
    startShift(s);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Иванов Иван"));
    QVERIFY(waitForSound(s, a->LabelStudentFileAddress, 1));
    const QString first = shownFile(s, a->LabelStudentFileAddress);
    const QString report = a->result;
    const QString recordings = a->disk.recordingsFolder();
    // 897 of its 900 seconds, as its clock's ticks bring them; the real
    // timer brings the last three while the question is open.
    for (int i = 0; i < 897; ++i)
        a->update_student_record();
    // The question stays open until the timed-out answer is saved, and a
    // moment more: its end box waits behind the question, never over it.
    const QString firstFile = QDir(recordings).relativeFilePath(first);
    QPointer<QMessageBox> question;
    QElapsedTimer sinceSaved;
    s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::No, [&] {
        question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!sinceSaved.isValid() && !a->timer_srudent_record->isActive() &&
            !endsOf(report, firstFile).isEmpty())
            sinceSaved.start();
        return sinceSaved.isValid() && sinceSaved.elapsed() > 1000;
    });
    bool overQuestion = false;
    s.boxes.answer(QStringLiteral("Время собеседования истекло!"), QMessageBox::Ok, [&] {
        overQuestion = overQuestion || (question && question->isVisible());
        return true;
    });
    click(a->BtnStopStudentRecord);
    const auto endBoxSeen = [&s] {
        return s.boxes.seenTexts().contains(QStringLiteral("Время собеседования истекло!"));
    };
    QVERIFY2(!overQuestion, "the time-out's box opened over the stop question");
    // Until its end box has come, the form stays greyed out: the next
    // answer cannot start over the one being saved.
    QVERIFY(endBoxSeen() || !a->centralwidget->isEnabled());
    s.boxes.answer(QStringLiteral("Начать запись ответа обучающегося?"), QMessageBox::Yes);
    a->EditStudentName->setText(QStringLiteral("Петров Пётр"));
    click(a->BtnStartStudentRecord);
    QVERIFY(endBoxSeen() || !a->timer_srudent_record->isActive());

    QTRY_VERIFY_WITH_TIMEOUT(endBoxSeen(), 30000);
    QVERIFY2(!overQuestion, "the time-out's box opened over the stop question");
    QTRY_VERIFY(a->centralwidget->isEnabled());
    QCOMPARE(linesStartingWith(report, QStringLiteral("1) Иванов Иван - 9 А класс")), 1);
    QVERIFY(readText(report).contains(QStringLiteral("Длительность: 15:00")));
    checkOneEnd(report, recordings, first);
    QCOMPARE(a->focusWidget(), a->EditStudentName);

    // The next answer, once the form is back.
    if (!a->timer_srudent_record->isActive())
        click(a->BtnStartStudentRecord);
    QVERIFY(a->timer_srudent_record->isActive());
    QVERIFY(waitForSound(s, a->LabelStudentFileAddress, 1));
    stopAnswer(s);
    QCOMPARE(linesStartingWith(report, QStringLiteral("2) Петров Пётр - 9 А класс")), 1);
    stopShift(s);
    a->close();
    QTRY_VERIFY(!a->isVisible());
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestRecordingSession::endingWaitsOnlySoLong_data()
{
    QTest::addColumn<bool>("bySignal");
    // The operator closes the window while the shift she stopped is saved.
    QTest::newRow("close") << false;
    // A shutdown while an answer records; then the program's last wait,
    // once its event loop is over.
    QTest::newRow("signal") << true;
}

void TestRecordingSession::endingWaitsOnlySoLong()
{
    // The disk stops answering before the saving: the ending waits for it
    // no longer than its bound, then says what it leaves and ends.
    QFETCH(bool, bySignal);
    QuickShift q;
    Station &s = q.s;
    ExampleApp *a = s.app.get();
    const int bound = RecordingSession::endingBoundMs();
    const QString shift = shownFile(s, a->LabelMainFileAddress);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Иванов Иван"));
    const QString answer = shownFile(s, a->LabelStudentFileAddress);
    QElapsedTimer since;
    // It waited for the bound, not less: timers this long may fire up to
    // 5 % early (Qt's coarse timers), and here do, to the millisecond.
    const auto waitedTheBound = [bound](qint64 ms) {
        qInfo("ended %lld ms after it began; bound %d ms", ms, bound);
        return ms >= bound * 9 / 10;
    };

    if (!bySignal) {
        stopAnswer(s);
        const StuckDisk stuck(a->saveQueue());
        s.boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
        click(a->BtnStopMainRecord);
        qint64 toldAt = -1;
        s.boxes.answer(QStringLiteral("Запись не успела сохраниться"), QMessageBox::Ok, [&] {
            toldAt = since.elapsed();
            return true;
        });
        expectLeftUnsaved(shift);
        since.start();
        a->close();
        QVERIFY(a->isVisible()); // waiting for the saving
        QTRY_VERIFY_WITH_TIMEOUT(!a->isVisible(), bound + 10000);
        QVERIFY(waitedTheBound(toldAt));
        const ModalAnswerer::Box told = s.boxes.seen().last();
        QVERIFY2(told.text.contains(QStringLiteral("за %1 секунд").arg(bound / 1000)),
                 qPrintable(told.text));
        QVERIFY2(told.informative.contains(QFileInfo(shift).fileName()),
                 qPrintable(told.informative));
    } else {
        const StuckDisk stuck(a->saveQueue());
        expectLeftUnsaved(answer);
        expectLeftUnsaved(shift);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "^report line not yet written: 1\\) Иванов Иван - 9 А класс")));
        QSignalSpy ended(a, &ExampleApp::ended);
        since.start();
        a->end_on_signal();
        QVERIFY(ended.wait(bound + 10000));
        QVERIFY(waitedTheBound(since.elapsed()));
        // The event loop is over: the program's last wait for its worker.
        expectLeftUnsaved(answer);
        since.start();
        QVERIFY(!a->savingDoneWithin(bound));
        QVERIFY(waitedTheBound(since.elapsed()));
    }
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestRecordingSession::closeWaitsForTheOperatorReading()
{
    // The shift is saved at once, but the operator reads its end box past
    // the ending's bound: nothing is left unsaved, so no slow disk is told
    // of, and the window closes once she has closed the box.
    QuickShift q;
    Station &s = q.s;
    ExampleApp *a = s.app.get();
    const int bound = RecordingSession::endingBoundMs();
    QElapsedTimer since;
    s.boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Основная запись смены завершена! Отчёт сформирован."),
                   QMessageBox::Ok, [&] { return since.elapsed() > bound + 1000; });
    since.start();
    click(a->BtnStopMainRecord);
    a->close();
    QTRY_VERIFY_WITH_TIMEOUT(s.boxes.pending() == 0, bound + 10000);
    QTRY_VERIFY(!a->isVisible());
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestRecordingSession::recoveryKillsAStubbornCapture()
{
    // A capture left by a crash that ignores the signal to stop: the next
    // start kills it at the bound, says so, and hashes the file only then.
    StubbornAnswer t;
    Station &s = t.s;
    s.app.reset();
    QVERIFY(processRunning(QStringLiteral("ffmpeg")));

    s.boxes.answer(QStringLiteral("остановлены и сохранены"), QMessageBox::Ok);
    s.boxes.answer(QStringLiteral("Перед началом тестовой записи"), QMessageBox::Ok);
    s.app = std::make_unique<ExampleApp>(s.marker.path());
    QTRY_COMPARE_WITH_TIMEOUT(s.boxes.pending(), 0, 30000);
    QVERIFY(!processRunning(QStringLiteral("ffmpeg")));

    checkKilledEnd(t);
    QVERIFY(endsOf(t.report, t.file).first().recovered);
    QCOMPARE(linesStartingWith(t.report, QStringLiteral("1) Иванов Иван")), 1);
    ModalAnswerer::Box told{};
    for (const ModalAnswerer::Box &box : s.boxes.seen()) {
        if (box.text.contains(QStringLiteral("остановлены и сохранены")))
            told = box;
    }
    QVERIFY2(told.text.contains(QStringLiteral("оборвана")), qPrintable(told.text));
    QVERIFY2(told.informative.contains(QStringLiteral("прервала её")), qPrintable(told.informative));
}

namespace {

// The station in a process of its own (this test program again, see main)
// made by the station's own start-up: a shift with one answer stopped and a
// second one recording. "FATAL" on its standard input then raises a fatal
// error on the thread that saves the recordings.
int runStationChild()
{
    RealPath path;
    Station s{Station::WindowLater{}};
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    ExampleApp *station = nullptr;
    recording::onActivated(&input, &input, [&station] {
        char line[16] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) > 0 && station)
            station->saveQueue().run([] { qFatal("a library gives up on the save worker"); });
    });
    const int code = runStation(s.marker.path(), [&](ExampleApp &window) {
        s.app.reset(&window);
        station = &window;
        realReady(s);
        childCheck("the sound test");
        startShift(s);
        startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Иванов Иван"));
        childCheck(waitForSound(s, window.LabelStudentFileAddress, 1.5), "the first answer's sound");
        stopAnswer(s);
        QTest::qWait(1100); // the next answer's file gets another second in its name
        startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
        childCheck(waitForSound(s, window.LabelStudentFileAddress, 1), "the second answer's sound");
        s.app.release();
        fputs("ANSWERING\n", stdout);
        fflush(stdout);
    });
    _exit(code);
}

} // namespace

void TestRecordingSession::fatalErrorOnTheSaveWorker()
{
    TempHome home;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--station-child")});
    QVERIFY(child.waitForStarted());
    QVERIFY(waitForChildWord(child, "ANSWERING"));
    child.write("FATAL\n");
    // Nothing waits for itself: the station is gone well before any bound.
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    for (const char *name : {"arecord", "lame", "ffmpeg"})
        QVERIFY2(!processRunning(QLatin1String(name)), name);
    const QString recordings = home.path() + QStringLiteral("/Музыка/ТАЛВО");
    const QDir folder(recordings);
    const QString report =
        folder.filePath(folder.entryList({QStringLiteral("ОТЧЕТ-*.txt")}, QDir::Files).value(0));
    const QString shift =
        folder.filePath(folder.entryList({QStringLiteral("*.mp3")}, QDir::Files).value(0));
    const QDir answers(recordings + QStringLiteral("/9_А"));
    QCOMPARE(answers.entryList(QDir::Files).size(), 2);
    QCOMPARE(linesStartingWith(report, QStringLiteral("1) Иванов Иван")), 1);
    QCOMPARE(linesStartingWith(report, QStringLiteral("2) Петров Пётр")), 1);
    checkOneEnd(report, recordings, shift);
    for (const QString &name : answers.entryList(QDir::Files))
        checkOneEnd(report, recordings, answers.filePath(name));
    // Finished by lame at the end of its input: its summary frame is there.
    QFile finished(shift);
    QVERIFY(finished.open(QIODevice::ReadOnly));
    QVERIFY(finished.read(600).contains("Info"));
}

int main(int argc, char **argv)
{
    const bool child = argc > 1 && qstrcmp(argv[1], "--station-child") == 0;
    std::unique_ptr<Tmpfs> ownHome;
    if (child) {
        recording::openStandardDescriptors();
        // It ends with _exit, as the station does: its temporary folders go
        // into the home the test made for it, which the test removes.
        const QByteArray home = qgetenv("HOME");
        if (!home.isEmpty() && QDir().mkpath(QFile::decodeName(home + "/tmp")))
            qputenv("TMPDIR", home + "/tmp");
    } else if (enterPrivateMountNamespace()) {
        // The station's lock and capture mark live in the home the password
        // database names: a scratch disk there keeps this run's recovery
        // away from any other run's captures.
        const passwd *pw = getpwuid(getuid());
        if (pw && pw->pw_dir)
            ownHome.reset(new Tmpfs(QFile::decodeName(pw->pw_dir), "size=1m,mode=0755"));
    }
    QApplication app(argc, argv);
    if (child)
        return runStationChild();
    TestRecordingSession test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recording_session.moc"
