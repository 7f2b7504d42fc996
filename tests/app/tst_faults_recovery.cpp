// The starts of a station after one that ended without stopping its
// captures, and beside one that still records: what was recorded is
// finished, reported and told, a running station goes on, and nothing that
// is not the station's own is touched.
#include "app/fault_support.h"
#include "capture/launch_note.h"
#include "capture/recovery_note.h"
#include "capture/station_mark.h"
#include "records/journal_hold.h"
#include "records/shift_journal.h"
#include "records/shift_report.h"

#include <QtTest>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>

using namespace testsupport;

class TestRecoveryFaults : public QObject
{
    Q_OBJECT

private slots:
    void programKilledMidAnswer_data();
    void programKilledMidAnswer();
    void usersOwnCaptureSurvives();
    void killedDuringRecovery();
    void interruptedAnswerGetsItsLine();
    void lineBreakNameKilledBeforeItsEnd();
    void killedDuringSoundTest();
    void secondStart_data();
    void secondStart();
};

void TestRecoveryFaults::programKilledMidAnswer_data()
{
    // What became of the secret that marks the station's captures, after
    // the crash and before the next start. Either way the captures are
    // found: a deleted mark through the note of launches, a mark opened to
    // others because it is kept (the note is deleted too, to show it).
    QTest::addColumn<QString>("mark");
    QTest::newRow("mark deleted") << QStringLiteral("deleted");
    QTest::newRow("mark opened to others, launch note deleted") << QStringLiteral("loosened");
}

void TestRecoveryFaults::programKilledMidAnswer()
{
    QFETCH(QString, mark);
    TempHome home;
    QProcess child;
    QVERIFY(startStationChild(child));
    // Seconds of the second answer, to find again later.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo(answerFiles(home).value(1)).size() >= 3 * kSecondOfSound, 20000);
    const QStringList journals = QDir(recordingsOf(home)).entryList(
        {QStringLiteral("ЖУРНАЛ-*.jsonl")}, QDir::Files);
    QCOMPARE(journals.size(), 1);
    const QString journal = QDir(recordingsOf(home)).filePath(journals.first());
    QCOMPARE(recording::journalLock(journal), recording::JournalLock::Held);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    // The lock that said the shift was being recorded went with the killed
    // station, though its captures still write: recovery takes them up.
    QCOMPARE(recording::journalLock(journal), recording::JournalLock::Free);
    const QString markFile = recording::markFolder() + QStringLiteral("/capture-mark");
    QVERIFY(QFileInfo::exists(markFile));
    QVERIFY(QFileInfo::exists(recording::launchNotePath()));
    const QByteArray oldMark = readText(markFile).toLatin1();
    if (mark == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(markFile));
    } else {
        QVERIFY(::chmod(QFile::encodeName(markFile).constData(), 0640) == 0);
        QVERIFY(QFile::remove(recording::launchNotePath()));
    }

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
    const QString loosened = QStringLiteral("был открыт для чтения другим пользователям");
    RealPath path;
    const bool opened = mark == QLatin1String("loosened");
    Station s(false, opened ? QStringList{recovered, loosened} : QStringList{recovered});
    ModalAnswerer &boxes = s.boxes;
    ExampleApp *app = s.app.get();
    QVERIFY2(capturesRunning().isEmpty(), qPrintable(capturesRunning()));
    // The operator hears of a mark that was opened, which is closed again.
    const bool toldLoosened = std::any_of(
        boxes.seen().cbegin(), boxes.seen().cend(),
        [&](const ModalAnswerer::Box &box) { return box.text.contains(loosened); });
    QCOMPARE(toldLoosened, opened);
    QCOMPARE(QFileInfo(markFile).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    // A deleted mark is made anew, and the captures were known without it;
    // one that was opened is kept.
    QCOMPARE(readText(markFile).toLatin1() == oldMark, opened);
    QCOMPARE(boxes.seen().size(), toldLoosened ? 3 : 2);
    const ModalAnswerer::Box recoveredBox = boxes.seen().at(toldLoosened ? 1 : 0);
    const QString told = recoveredBox.text;
    QVERIFY2(told.contains(recovered), qPrintable(told));
    QCOMPARE(recoveredBox.icon, QMessageBox::Warning);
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

void TestRecoveryFaults::usersOwnCaptureSurvives()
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

void TestRecoveryFaults::killedDuringRecovery()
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
    recovering.start(testProgram(), {QStringLiteral("--recover-child")});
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

void TestRecoveryFaults::interruptedAnswerGetsItsLine()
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
    // The microphone had been muted 30 s in, and the crash came before it
    // was switched on again: the record of the mute's beginning, as a
    // station writes it, by hand.
    {
        QFile f(journal);
        QVERIFY(f.open(QIODevice::Append));
        f.write(R"({"event":"input_muted","kind":"answer","date":"2024-03-05","start":"10:15:00","file":"9_А/Петров_Пётр-10-15-00-ОВЗ.mp3","number":2,"from":"10:15:30","from_ms":30000,"input":"Микрофон"})"
                "\n");
    }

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
    QCOMPARE(reading.records.size(), 4);
    const recording::JournalRecord end = reading.records.last();
    QVERIFY(end.event == recording::JournalRecord::Event::End);
    QVERIFY(end.recovered);
    QCOMPARE(end.reportLine, line);
    QCOMPARE(end.durationSeconds, 75);
    // The mute the crash left open ends with the recording, before its end.
    const recording::JournalRecord unmuted = reading.records[2];
    QCOMPARE(unmuted.noticed, QStringLiteral("input_unmuted"));
    QCOMPARE(unmuted.file, answerFile);
    QCOMPARE(unmuted.from, QStringLiteral("10:15:30"));
    QCOMPARE(unmuted.to, end.stop);
    QCOMPARE(unmuted.fromMs, qint64(30000));
    QCOMPARE(unmuted.toMs, qint64(75000));
    QCOMPARE(unmuted.input, QStringLiteral("Микрофон"));

    // Told once: the next start has nothing to add.
    Station again(false);
    QCOMPARE(again.boxes.seen().size(), 1);
    QCOMPARE(readText(report).count(QLatin1Char('\n')), 2);
}

void TestRecoveryFaults::lineBreakNameKilledBeforeItsEnd()
{
    // A name pasted with a line break, and the station killed after the
    // answer's report line and before its "end" record: recovery finds the
    // line that is there, and the answer keeps one line.
    TempHome home;
    QProcess child;
    QVERIFY(startStationChild(child, QStringLiteral("--line-break-child")));
    const QString report = reportOf(home);
    const QList<int> writer = processIds(QStringLiteral("ffmpeg"));
    QCOMPARE(writer.size(), 1);
    // The answer's writer held up, as a slow disk holds it: the station
    // writes the line at once and waits for the file before its "end".
    QCOMPARE(::kill(writer.first(), SIGSTOP), 0);
    child.write("STOP\n");
    QTRY_VERIFY_WITH_TIMEOUT(readText(report).contains(QStringLiteral("1) Петров Пётр - 9 А")),
                             4000);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    ::kill(writer.first(), SIGCONT);
    const QString journal = recording::journalPathForReport(report);
    bool beganWithBreak = false;
    for (const recording::JournalRecord &r : recording::readJournal(journal).records) {
        QVERIFY(r.event != recording::JournalRecord::Event::End);
        beganWithBreak = beganWithBreak || r.name == QStringLiteral("Петров\nПётр");
    }
    QVERIFY(beganWithBreak);
    const QString line = readText(report).trimmed();
    QVERIFY2(!line.contains(QLatin1Char('\n')), qPrintable(line));

    {
        RealPath path;
        Station s(false, {QStringLiteral("остановлены и сохранены")});
        QTRY_COMPARE_WITH_TIMEOUT(s.boxes.pending(), 0, 30000);
        // Nothing to add to the report: the box names no new line.
        QVERIFY(!textsSince(s.boxes, 0).contains(QStringLiteral("добавлена строка")));
    }
    QCOMPARE(readText(report), line + QLatin1Char('\n'));
    QString ended;
    for (const recording::JournalRecord &r : recording::readJournal(journal).records) {
        if (r.event == recording::JournalRecord::Event::End && !r.reportLine.isEmpty())
            ended = r.reportLine;
    }
    QCOMPARE(ended, line);
}

void TestRecoveryFaults::killedDuringSoundTest()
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

void TestRecoveryFaults::secondStart_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("runtime folder unset in the second") << "unset";
    QTest::newRow("runtime folder read-only") << "read-only";
    QTest::newRow("lock files deleted") << "deleted";
}

void TestRecoveryFaults::secondStart()
{
    if (!canMount())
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

int main(int argc, char **argv)
{
    return faultTestMain<TestRecoveryFaults>(argc, argv);
}

#include "tst_faults_recovery.moc"
