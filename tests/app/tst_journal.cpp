// The shift journal as the station writes it, with the real programs on the
// private PulseAudio server: every finished recording gets exactly one
// "end" record, whose hash, size and length are those of the file on disk.
#include "app/real_station.h"

#include "records/shift_journal.h"

#include <QtTest>

using namespace testsupport;
using recording::JournalRecord;

class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void oneEndRecordPerRecording_data();
    void oneEndRecordPerRecording();
};

namespace {

const QStringList kSystemPath{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
                              QStringLiteral("/bin")};

// The file's SHA-256 as sha256sum computes it: another program's reading of
// the same bytes.
QString sha256sum(const QString &path)
{
    QProcess sum;
    sum.start(QStandardPaths::findExecutable(QStringLiteral("sha256sum"), kSystemPath), {path});
    if (!sum.waitForFinished(30000) || sum.exitCode() != 0)
        return QStringLiteral("sha256sum failed");
    return QString::fromLatin1(sum.readAllStandardOutput().left(64));
}

// Seconds from "MM:SS".
int secondsOf(const QString &minutesSeconds)
{
    return minutesSeconds.section(QLatin1Char(':'), 0, 0).toInt() * 60 +
           minutesSeconds.section(QLatin1Char(':'), 1, 1).toInt();
}

QList<JournalRecord> recordsOf(const QList<JournalRecord> &records, JournalRecord::Event event,
                               const QString &file)
{
    QList<JournalRecord> found;
    for (const JournalRecord &r : records)
        if (r.event == event && r.file == file)
            found << r;
    return found;
}

// The "end" record says what the file on disk holds.
void checkEndRecord(const JournalRecord &end, const QString &path)
{
    QCOMPARE(end.sha256, sha256sum(path));
    QCOMPARE(end.size, QFileInfo(path).size());
    const double probed = mediaDurationSeconds(path);
    QVERIFY2(probed > 0 && qAbs(end.lengthMs / 1000.0 - probed) < 0.1,
             qPrintable(QStringLiteral("journal %1 ms, ffprobe %2 s").arg(end.lengthMs).arg(probed)));
    QVERIFY(end.silences.isEmpty()); // the tone plays throughout
    QVERIFY(!end.recovered);
}

} // namespace

void TestJournal::oneEndRecordPerRecording_data()
{
    QTest::addColumn<QString>("ending"); // how the answer ends
    QTest::newRow("stopped") << QStringLiteral("stopped");
    QTest::newRow("timed out") << QStringLiteral("timed out");
    // Yes on the stop question after the countdown ran out while it was open.
    QTest::newRow("late yes") << QStringLiteral("late yes");
}

void TestJournal::oneEndRecordPerRecording()
{
    QFETCH(QString, ending);
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;
    realReady(s);
    startShift(s, QStringLiteral("2"), QStringLiteral("1 \"а\""), QStringLiteral("14"));
    const QString journal = recording::journalPathForReport(a.result);
    const QString shiftFile = shownFile(s, a.LabelMainFileAddress);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров\tПётр"), true);
    const QString answerFile = shownFile(s, a.LabelStudentFileAddress);
    QVERIFY(waitForSound(s, a.LabelStudentFileAddress, 2));

    // The countdown's last ticks, hurried.
    const auto runOut = [&] {
        while (a.timer_srudent_record->isActive())
            a.update_student_record();
    };
    if (ending == QLatin1String("stopped")) {
        stopAnswer(s);
    } else if (ending == QLatin1String("timed out")) {
        s.boxes.answer(QStringLiteral("Время собеседования истекло!"), QMessageBox::Ok);
        runOut();
        waitUntilSaved(s);
    } else {
        // The countdown runs out under the open question, and the answer
        // is saved meanwhile; the Yes comes after, and the time-out is told
        // then.
        s.boxes.answer(QStringLiteral("Время собеседования истекло!"), QMessageBox::Ok);
        s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes,
                       [&] {
                           runOut();
                           for (const JournalRecord &r : recording::readJournal(journal).records)
                               if (r.event == JournalRecord::Event::End &&
                                   r.kind == JournalRecord::Kind::Answer)
                                   return true;
                           return false;
                       });
        const int before = s.boxes.seen().size();
        click(a.BtnStopStudentRecord);
        waitUntilSaved(s);
        QTRY_VERIFY(a.centralwidget->isEnabled());
        QCOMPARE(s.boxes.seenTexts().mid(before),
                 (QStringList{QStringLiteral("Остановить запись ответа обучающегося?"),
                              QStringLiteral("Время собеседования истекло!")}));
    }
    QCOMPARE(s.boxes.pending(), 0);
    const int answerSeconds = secondsOf(a.TimeResult);
    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);

    const recording::JournalReading reading = recording::readJournal(journal);
    QVERIFY(reading.opened);
    QVERIFY(!reading.tornLastLine);
    QCOMPARE(reading.unreadableLines, 0);
    // Exactly the two recordings' begin and end records. A loaded machine
    // may hold the window's clock up for over two seconds, and the station
    // notes that as it happens; no other note is allowed.
    QList<JournalRecord> records;
    for (const JournalRecord &r : reading.records)
        if (r.event != JournalRecord::Event::Noticed ||
            r.noticed != QLatin1String("window_stalled"))
            records << r;
    QCOMPARE(records.size(), 4);
    QVERIFY(recording::unfinishedRecordings(reading.records).isEmpty());

    const QString talvo = a.disk.recordingsFolder();
    const QString answerName = answerFile.mid(talvo.size());
    const QString shiftName = shiftFile.mid(talvo.size());
    QVERIFY(answerName.startsWith(QStringLiteral("9_А/")));
    QCOMPARE(recordsOf(records, JournalRecord::Event::Begin, answerName).size(), 1);
    QCOMPARE(recordsOf(records, JournalRecord::Event::Begin, shiftName).size(), 1);
    const QList<JournalRecord> answerEnds =
        recordsOf(records, JournalRecord::Event::End, answerName);
    const QList<JournalRecord> shiftEnds =
        recordsOf(records, JournalRecord::Event::End, shiftName);
    QCOMPARE(answerEnds.size(), 1);
    QCOMPARE(shiftEnds.size(), 1);

    const JournalRecord &answer = answerEnds.first();
    QCOMPARE(answer.kind, JournalRecord::Kind::Answer);
    QCOMPARE(answer.number, 1);
    QCOMPARE(answer.className, QStringLiteral("9 А"));
    QCOMPARE(answer.name, QStringLiteral("Петров\tПётр")); // as typed
    QVERIFY(answer.extended);
    QCOMPARE(answer.timedOut, ending != QLatin1String("stopped"));
    QCOMPARE(answer.durationSeconds, answerSeconds);
    QCOMPARE(answer.reportLine, readText(a.result).trimmed());
    QVERIFY(answer.reportLine.contains(QStringLiteral("Начало: ") + answer.start +
                                       QStringLiteral(" - Окончание: ") + answer.stop));
    checkEndRecord(answer, answerFile);
    if (QTest::currentTestFailed())
        return;

    const JournalRecord &shift = shiftEnds.first();
    QCOMPARE(shift.kind, JournalRecord::Kind::Shift);
    QCOMPARE(shift.shift, QStringLiteral("2"));
    QCOMPARE(shift.stream, QStringLiteral("1 \"а\""));
    QCOMPARE(shift.room, QStringLiteral("14"));
    QVERIFY(!shift.timedOut);
    QVERIFY(shift.reportLine.isEmpty());
    QVERIFY(shift.durationSeconds >= 2);
    checkEndRecord(shift, shiftFile);
}

QTEST_MAIN(TestJournal)
#include "tst_journal.moc"
