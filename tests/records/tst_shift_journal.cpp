// The shift journal on a real disk: what is written reads back, a crash's
// cut-off line costs no other record, nothing is written through a link,
// and the facts of a saved recording (hash, size, length) are the file's.
#include "records/noticed_events.h"
#include "records/saved_recording.h"
#include "records/shift_journal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using recording::JournalRecord;

// The tests make their records with answerBegin() and ended(), write them with
// appendJournalRecord(), read them with readJournal() and compare them through compareRecords().
// Two tests read lines written by hand instead, so that a mistake shared by the writer and the
// reader does not cancel itself out. There are no fields; each test that writes does so in a
// temporary folder of its own.
class TestShiftJournal : public QObject
{
    Q_OBJECT

private slots:
    void pathBesideTheReport_data();
    void pathBesideTheReport();
    void recordsReadBackAsWritten();
    void crashLeavesACutLine_data();
    void crashLeavesACutLine();
    void neverThroughALink_data();
    void neverThroughALink();
    void unfinishedRecordings();
    void noticedRecordsWrittenByHand();
    void journalOfEveryKeyWrittenByHand();
    void factsOfASavedRecording_data();
    void factsOfASavedRecording();
};

namespace {

// Gives the record written when an answer starts. What is known only at its end (stop, length,
// hash, size) keeps the defaults, and those defaults must survive writing and reading too.
JournalRecord answerBegin(int number, const QString &file)
{
    JournalRecord r;
    r.event = JournalRecord::Event::Begin;
    r.kind = JournalRecord::Kind::Answer;
    r.number = number;
    // The quotation marks would end the JSON string early if the writer did not escape them.
    r.className = QStringLiteral("9 \"А\"");
    // Typed texts stay as typed, a pasted line break included: JSON escapes
    // it, so the record still takes exactly one line.
    r.name = QStringLiteral("Петров\nПётр <b>\\ \t");
    r.extended = true;
    r.date = QStringLiteral("2026-12-15");
    r.start = QStringLiteral("10:00:00");
    r.file = file;
    return r;
}

// Takes a copy and turns it into the matching end, so the caller's begin stays as it was and the
// two share date, start, number and file. It works for a shift as well, but the caller then has to
// clear what only answers have.
JournalRecord ended(JournalRecord r)
{
    r.event = JournalRecord::Event::End;
    r.stop = QStringLiteral("10:45:00");
    // 10:00:00 to 10:45:00 is 45 minutes, 2700 seconds by the clock. lengthMs below is the file's
    // own length and may differ from it, here by 123 ms.
    r.durationSeconds = 2700;
    r.timedOut = true;
    r.lengthMs = 2700123;
    // Pairs of beginning and end in milliseconds: the first silence runs from 1 s to 18.5 s.
    r.silences = {{1000, 18500}, {60000, 90000}};
    r.sha256 = QString(64, QLatin1Char('a'));
    r.size = 43202048;
    r.reportLine = QStringLiteral("1) Петров - 9 класс - Начало: 10:00:00");
    r.speechMs = 1800456;
    r.speechOverBackgroundDb = 23.5;
    return r;
}

// Gives empty bytes both for an empty file and for one that cannot be opened, so a test that cares
// about the difference must check that the file exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever the file held. The bytes reach the disk when the QFile goes out of scope on
// return.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The record's line as written, less the time it was written at.
QByteArray journalLineOf(JournalRecord r)
{
    // The same fixed time as the crash test gives its record, so the two lines can be compared
    // byte for byte.
    r.writtenAt = QStringLiteral("2026-12-15T10:00:00+03:00");
    return recording::journalLine(r) + '\n';
}

// A failing QCOMPARE returns from this function only, and the calling test runs on unless it asks
// currentTestFailed(). writtenAt is not compared, as it is filled in at the moment of writing and
// the record given may not have it.
void compareRecords(const JournalRecord &a, const JournalRecord &b)
{
    QCOMPARE(a.event, b.event);
    QCOMPARE(a.kind, b.kind);
    QCOMPARE(a.date, b.date);
    QCOMPARE(a.start, b.start);
    QCOMPARE(a.file, b.file);
    QCOMPARE(a.number, b.number);
    QCOMPARE(a.className, b.className);
    QCOMPARE(a.name, b.name);
    QCOMPARE(a.extended, b.extended);
    QCOMPARE(a.shift, b.shift);
    QCOMPARE(a.stream, b.stream);
    QCOMPARE(a.room, b.room);
    QCOMPARE(a.stop, b.stop);
    QCOMPARE(a.durationSeconds, b.durationSeconds);
    QCOMPARE(a.timedOut, b.timedOut);
    QCOMPARE(a.recovered, b.recovered);
    QCOMPARE(a.lengthMs, b.lengthMs);
    QCOMPARE(a.silences, b.silences);
    QCOMPARE(a.sha256, b.sha256);
    QCOMPARE(a.size, b.size);
    QCOMPARE(a.reportLine, b.reportLine);
    QCOMPARE(a.speechMs, b.speechMs);
    QCOMPARE(a.speechOverBackgroundDb, b.speechOverBackgroundDb);
}

} // namespace

void TestShiftJournal::pathBesideTheReport_data()
{
    // The journal's path comes from the report's: "ОТЧЕТ-" at the front turns into "ЖУРНАЛ-" and
    // ".txt" at the end into ".jsonl", with the folder and the stem unchanged.
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("journal");
    QTest::newRow("report") << QStringLiteral("/h/Музыка/ТАЛВО/ОТЧЕТ-2смена-1поток-5.3.2024.txt")
                            << QStringLiteral("/h/Музыка/ТАЛВО/ЖУРНАЛ-2смена-1поток-5.3.2024.jsonl");
    // The date's dots are not an extension; the report's ".txt" is.
    QTest::newRow("numbered") << QStringLiteral("/t/ОТЧЕТ-a.b-2.txt")
                              << QStringLiteral("/t/ЖУРНАЛ-a.b-2.jsonl");
    // Without "ОТЧЕТ-" to replace, "ЖУРНАЛ-" is put in front of the whole name, so the journal
    // still cannot fall on the report's own path.
    QTest::newRow("no report name") << QStringLiteral("/t/other.txt")
                                    << QStringLiteral("/t/ЖУРНАЛ-other.jsonl");
}

void TestShiftJournal::pathBesideTheReport()
{
    QFETCH(QString, report);
    QFETCH(QString, journal);
    QCOMPARE(recording::journalPathForReport(report), journal);
}

void TestShiftJournal::recordsReadBackAsWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ЖУРНАЛ-x.jsonl"));
    JournalRecord shift;
    // The event is not set here; a new record is a begin by default, and the test of unfinished
    // recordings depends on this too.
    shift.kind = JournalRecord::Kind::Shift;
    shift.shift = QStringLiteral("2");
    shift.stream = QStringLiteral("1 а");
    shift.room = QStringLiteral("14");
    shift.date = QStringLiteral("2026-12-15");
    shift.start = QStringLiteral("09:00:00");
    shift.file = QStringLiteral("2смена-1поток.mp3");
    const JournalRecord begin = answerBegin(1, QStringLiteral("9_\"А\"/Петров.mp3"));
    // An end for a file that could not be read. In memory the missing figures are -1 or an empty
    // string, in the journal they are null, and reading has to turn null back into the same
    // values.
    JournalRecord unreadable = ended(answerBegin(2, QStringLiteral("9/b.mp3")));
    unreadable.timedOut = false;
    unreadable.lengthMs = -1;
    unreadable.sha256.clear();
    unreadable.size = -1;
    unreadable.silences.clear();
    unreadable.speechMs = -1; // not measured: no figure for the background either
    unreadable.speechOverBackgroundDb = 0;
    JournalRecord shiftEnd = ended(shift);
    shiftEnd.timedOut = false;
    shiftEnd.reportLine.clear(); // only answers have a report line and speech figures
    shiftEnd.speechMs = -1;
    shiftEnd.speechOverBackgroundDb = 0;
    // The line numbers used below follow this order: 0 the shift's begin, 1 the answer's begin, 2
    // its full end, 3 the end with nulls, 4 the shift's end.
    const QList<JournalRecord> written{shift, begin, ended(begin), unreadable, shiftEnd};
    for (const JournalRecord &r : written)
        QVERIFY(recording::appendJournalRecord(path, r));

    // One compact JSON object per line, nothing else.
    const QList<QByteArray> lines = readAll(path).split('\n');
    // Each record ends in a line feed, so splitting five of them gives six pieces, the last one
    // empty. A line break let through from the name in answerBegin() would raise the count.
    QCOMPARE(lines.size(), written.size() + 1);
    QVERIFY(lines.last().isEmpty());
    for (int i = 0; i < written.size(); ++i) {
        QJsonParseError error{};
        QVERIFY2(QJsonDocument::fromJson(lines[i], &error).isObject(), lines[i].constData());
    }
    QVERIFY(lines[2].contains("\"event\":\"end\""));
    // Checked as text because the format matters here: a silence is a bare pair of numbers, not an
    // object with keys.
    QVERIFY(lines[2].contains("\"silences\":[[1000,18500],[60000,90000]]"));
    // A figure that is missing is written as null, never as the -1 used in memory, which another
    // reader of the journal could take for a real length.
    QVERIFY(lines[3].contains("\"sha256\":null"));
    QVERIFY(lines[3].contains("\"length_ms\":null"));
    QVERIFY(lines[2].contains("\"speech_ms\":1800456,\"speech_over_background_db\":23.5"));
    QVERIFY(lines[3].contains("\"speech_over_background_db\":null"));
    // For a shift the speech keys are left out altogether, while an answer without a measurement
    // has them with null.
    QVERIFY(!lines[4].contains("speech"));

    const recording::JournalReading reading = recording::readJournal(path);
    QVERIFY(reading.opened);
    QVERIFY(!reading.tornLastLine);
    QCOMPARE(reading.unreadableLines, 0);
    QCOMPARE(reading.records.size(), written.size());
    for (int i = 0; i < written.size(); ++i) {
        compareRecords(reading.records[i], written[i]);
        // compareRecords() reports the field that differs but not the record, so the index is
        // added here and the loop stops.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("record %1").arg(i)));
        // The records were written without a time, so the one found here was put in by
        // appendJournalRecord().
        QVERIFY(!reading.records[i].writtenAt.isEmpty());
    }
}

void TestShiftJournal::crashLeavesACutLine_data()
{
    QTest::addColumn<QByteArray>("tail");       // left at the end by the crash
    QTest::addColumn<bool>("tailIsARecord");    // a whole record, only its line feed lost
    QTest::addColumn<bool>("torn");             // the reader says the last line was cut off
    // Made by the writer itself, so the cut pieces below are what a real line looks like when
    // writing stops part of the way.
    const QByteArray whole = recording::journalLine(answerBegin(7, QStringLiteral("7.mp3")));
    QTest::newRow("cut in the middle") << whole.left(whole.size() / 2) << false << true;
    QTest::newRow("cut after one byte") << whole.left(1) << false << true;
    // The JSON is complete and only its line feed is gone, so nothing is lost: the reader has to
    // take it as a record and not report a torn line.
    QTest::newRow("only the line feed lost") << whole << true << false;
    // The ordinary case, for comparison: here the next append must not add a line feed of its own.
    QTest::newRow("nothing lost") << whole + '\n' << true << false;
}

void TestShiftJournal::crashLeavesACutLine()
{
    QFETCH(QByteArray, tail);
    QFETCH(bool, tailIsARecord);
    QFETCH(bool, torn);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ЖУРНАЛ-x.jsonl"));
    const JournalRecord first = answerBegin(1, QStringLiteral("1.mp3"));
    QVERIFY(recording::appendJournalRecord(path, first));
    QVERIFY(recording::appendJournalRecord(path, ended(first)));
    QFile f(path);
    // Written past appendJournalRecord(), which would complete the line; the bytes have to end
    // just where the crash stopped.
    QVERIFY(f.open(QIODevice::Append));
    QCOMPARE(f.write(tail), qint64(tail.size()));
    f.close();

    // Read as the crash left it: every whole record, the cut line left out.
    recording::JournalReading reading = recording::readJournal(path);
    QCOMPARE(reading.tornLastLine, torn);
    // A cut line at the very end is reported by tornLastLine alone and is not counted as
    // unreadable as well.
    QCOMPARE(reading.unreadableLines, 0);
    // The two records from before the crash, and a third when the tail is whole.
    QCOMPARE(reading.records.size(), tailIsARecord ? 3 : 2);
    compareRecords(reading.records[1], ended(first));

    // The station writes on after the crash: the new record gets a line of
    // its own, and the cut line stays where it was, counted.
    JournalRecord next = answerBegin(8, QStringLiteral("8.mp3"));
    // The time is set beforehand, and the writer has to keep it: the line is compared below with
    // journalLineOf(), which uses the same one.
    next.writtenAt = QStringLiteral("2026-12-15T10:00:00+03:00");
    QVERIFY(recording::appendJournalRecord(path, next));
    const QByteArray after = readAll(path);
    QVERIFY(after.endsWith(journalLineOf(next)));
    // The writer has to look at the last byte and add a line feed only if there is none. Adding
    // one each time would leave a blank line in the "nothing lost" row.
    QVERIFY2(!after.contains("\n\n"), after.constData());
    reading = recording::readJournal(path);
    QVERIFY(!reading.tornLastLine);
    // With a record after it the cut piece is no longer the last line, so it moves from
    // tornLastLine to the count of unreadable lines.
    QCOMPARE(reading.unreadableLines, torn ? 1 : 0);
    // Two from before the crash, the tail if it was whole, and the new one. Had the new record
    // been joined to the cut piece, both would be one broken line and the count would be 2.
    QCOMPARE(reading.records.size(), tailIsARecord ? 4 : 3);
    compareRecords(reading.records.last(), next);
}

void TestShiftJournal::neverThroughALink_data()
{
    QTest::addColumn<QString>("what"); // stands at the journal's name
    QTest::newRow("link to a file") << QStringLiteral("live link");
    QTest::newRow("dangling link") << QStringLiteral("dangling link");
    // The pipe and the folder are no links, but neither is a plain file that a journal could be
    // kept in, so they must be turned down the same way.
    QTest::newRow("pipe") << QStringLiteral("pipe");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("folder is a link") << QStringLiteral("folder link");
}

void TestShiftJournal::neverThroughALink()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("target"));
    QString path = dir.filePath(QStringLiteral("ЖУРНАЛ-x.jsonl"));
    if (what == QLatin1String("live link")) {
        QVERIFY(writeFile(target, "keep"));
        QVERIFY(QFile::link(target, path));
    } else if (what == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(target, path));
    } else if (what == QLatin1String("pipe")) {
        // Opening a pipe normally waits until the other side is opened too, and no one does that
        // here. A plain blocking open in the writer or the reader would hang this row, not just
        // fail it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (what == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        // Planted: a link to a folder anyone may write, like /tmp. (The
        // user's own link at ТАЛВО is followed: see the disk layout's test.)
        QCOMPARE(::chmod(QFile::encodeName(outside.path()).constData(), 0777), 0);
        // In this row the journal's own name is free and the link is one level up, so looking only
        // at the last part of the path is not enough.
        QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("ТАЛВО"))));
        path = dir.filePath(QStringLiteral("ТАЛВО/ЖУРНАЛ-x.jsonl"));
    }
    // A false result is the only sign the caller gets that the record was not written.
    QVERIFY(!recording::appendJournalRecord(path, answerBegin(1, QStringLiteral("1.mp3"))));
    QVERIFY(!recording::readJournal(path).opened);
    // Nothing was made or changed outside.
    if (what == QLatin1String("live link"))
        QCOMPARE(readAll(target), QByteArray("keep"));
    else if (what != QLatin1String("folder link"))
        QVERIFY(!QFileInfo::exists(target));
    // Only the live link's row put a file there beforehand. In the "folder link" row the 0 shows
    // that no journal was made through the folder.
    QCOMPARE(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(),
             what == QLatin1String("live link") ? 1 : 0);
}

void TestShiftJournal::unfinishedRecordings()
{
    JournalRecord shift;
    shift.kind = JournalRecord::Kind::Shift;
    shift.file = QStringLiteral("shift.mp3");
    const JournalRecord a = answerBegin(1, QStringLiteral("9/a.mp3"));
    const JournalRecord b = answerBegin(2, QStringLiteral("9/b.mp3"));
    const JournalRecord c = answerBegin(3, QStringLiteral("9/c.mp3"));
    // Four begins and two ends: a and c are closed, the shift and b are not. The result keeps the
    // order of the begins, and an answer ending does not close the shift around it.
    const QList<JournalRecord> open =
        recording::unfinishedRecordings({shift, a, ended(a), b, c, ended(c)});
    QCOMPARE(open.size(), 2);
    QCOMPARE(open[0].file, shift.file);
    QCOMPARE(open[1].file, b.file);
    // When everything has ended the list is empty, so there is nothing to recover.
    QVERIFY(recording::unfinishedRecordings({a, ended(a)}).isEmpty());
}

void TestShiftJournal::noticedRecordsWrittenByHand()
{
    // As a reader meets them: written by hand, in no order of keys the
    // writer keeps, some times only by the clock; an event this station
    // never wrote is no record.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ЖУРНАЛ-x.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Six lines, one record each. The second has no from_ms, the third gives both ends of the
    // mute, the fourth opens a silence that nothing closes, and the fifth has an event name the
    // reader does not know.
    file.write(R"({"format":1,"event":"begin","kind":"answer","date":"2026-12-15","start":"01:13:45","file":"9_А/a.mp3","number":3,"class":"9 А","name":"Петров"}
{"kind":"answer","event":"input_muted","file":"9_А/a.mp3","date":"2026-12-15","start":"01:13:45","from":"01:14:32","input":"Встроенный микрофон","input_source":"alsa_input.pci"}
{"event":"input_unmuted","kind":"answer","file":"9_А/a.mp3","from":"01:14:32","to":"01:14:45","from_ms":47000,"to_ms":60000,"input":"Встроенный микрофон"}
{"event":"silence_began","kind":"answer","file":"9_А/a.mp3","number":3,"from":"01:15:10","from_ms":85000}
{"event":"microphone_exploded","kind":"answer","file":"9_А/a.mp3","at":"01:15:20"}
{"event":"unrecorded_voice","kind":"shift","file":"s.mp3","from":"01:20:00","to":"01:22:00"}
)");
    // QFile holds writes back in a buffer; without closing, the reader could find the file empty
    // or cut short.
    file.close();
    const recording::JournalReading reading = recording::readJournal(path);
    // The unknown event is counted as unreadable and takes no place in the list, so the voice
    // record on the sixth line is records[4]. It does not stop the reading of the lines after it.
    QCOMPARE(reading.records.size(), 5);
    QCOMPARE(reading.unreadableLines, 1);
    const JournalRecord &muted = reading.records[1];
    QCOMPARE(muted.event, JournalRecord::Event::Noticed);
    QCOMPARE(muted.noticed, QStringLiteral("input_muted"));
    QCOMPARE(muted.from, QStringLiteral("01:14:32"));
    // A key that is absent gives -1 and not 0, since 0 would mean the very beginning of the
    // recording.
    QCOMPARE(muted.fromMs, qint64(-1));
    QCOMPARE(muted.input, QStringLiteral("Встроенный микрофон"));
    QCOMPARE(muted.inputSource, QStringLiteral("alsa_input.pci"));
    const JournalRecord &unmuted = reading.records[2];
    QCOMPARE(unmuted.noticed, QStringLiteral("input_unmuted"));
    QCOMPARE(unmuted.to, QStringLiteral("01:14:45"));
    QCOMPARE(unmuted.fromMs, qint64(47000));
    QCOMPARE(unmuted.toMs, qint64(60000));
    QCOMPARE(reading.records[4].kind, JournalRecord::Kind::Shift);
    QCOMPARE(reading.records[4].to, QStringLiteral("01:22:00"));
    // Noticed records are no recordings of their own.
    QCOMPARE(recording::unfinishedRecordings(reading.records).size(), 1);

    // The mute was closed; the silence was not, and is closed at the end
    // given, for that recording alone.
    const QDateTime end(QDate(2026, 12, 15), QTime(1, 16, 0));
    // The two times given say the same thing: the answer began at 01:13:45, and 135000 ms later it
    // is 01:16:00. The clock time goes into the closing's "to" and the offset into its toMs, while
    // the beginning is copied from the open record, 01:15:10 and 85000 ms.
    const QList<JournalRecord> closings =
        recording::closeOpenStretches(reading.records, QStringLiteral("9_А/a.mp3"), end, 135000);
    QCOMPARE(closings.size(), 1);
    QCOMPARE(closings[0].noticed, QStringLiteral("silence_ended"));
    QCOMPARE(closings[0].from, QStringLiteral("01:15:10"));
    QCOMPARE(closings[0].to, QStringLiteral("01:16:00"));
    QCOMPARE(closings[0].toMs, qint64(135000));
    // The voice record of the shift already has both its ends, so it leaves nothing to close, and
    // the answer's open silence must not show up under another file.
    QVERIFY(recording::closeOpenStretches(reading.records, QStringLiteral("s.mp3"), end, 0)
                .isEmpty());
    // Written and read again, the closing keeps what a reader needs.
    QVERIFY(recording::appendJournalRecord(path, closings[0]));
    const JournalRecord back = recording::readJournal(path).records.last();
    QCOMPARE(back.noticed, QStringLiteral("silence_ended"));
    QCOMPARE(back.fromMs, qint64(85000));
    QCOMPARE(back.toMs, qint64(135000));
    // The number was in the opening record only, so the closing must have carried it over.
    QCOMPARE(back.number, 3);
    // Once the closing is in the journal the silence counts as ended, so running the same step
    // twice adds no second closing.
    QVERIFY(recording::closeOpenStretches(recording::readJournal(path).records,
                                          QStringLiteral("9_А/a.mp3"), end, 135000)
                .isEmpty());
}

void TestShiftJournal::journalOfEveryKeyWrittenByHand()
{
    // A shift's journal written by hand from the README, not by this
    // station's writer: every key the README names for each kind of record
    // (begin, end, what the station noticed, an answer restored, voice cut
    // from the shift's recording), with nulls where it allows them. The
    // reader must give what the lines say.
    const QString path = QStringLiteral(STATION_TEST_SOURCE_DIR "/records/journal-fixture/"
                                        "ЖУРНАЛ-2смена-1поток-14кабинет-15.12.2026-10-00-00.jsonl");
    const recording::JournalReading reading = recording::readJournal(path);
    QVERIFY(reading.opened);
    QVERIFY(!reading.tornLastLine);
    QCOMPARE(reading.unreadableLines, 0);
    // The layout of the fixture by index: 0 the shift's begin, 1 to 9 the first answer, 10 to 22
    // the second, 23 and 24 what was noticed about the shift, 25 its end, 26 and 27 the restored
    // recordings. Index 10 is not looked at field by field; the comparison at the end of the test
    // covers it. A line added to the fixture moves all the numbers after it.
    const QList<JournalRecord> &r = reading.records;
    QCOMPARE(r.size(), 28);
    using E = JournalRecord::Event;
    using K = JournalRecord::Kind;
    const QString answer1 = QStringLiteral("9_А/Петров_Пётр-10-02-07.mp3");
    const QString answer2 = QStringLiteral("10_Б/Сидорова_Анна-10-20-00-ОВЗ.mp3");
    const QString shiftFile = QStringLiteral("2смена-1поток-14кабинет-15.12.2026-10-00-00.mp3");
    // 32 digits and 32 letters make the 64 characters of a SHA-256. The same value is expected in
    // the shift's end and as sourceSha256 of what was cut from it.
    const QString shiftHash = QStringLiteral("5d41402abc4b2a76b9719d911017c592") + QString(32, QLatin1Char('a'));
    const QString line1 = QStringLiteral("1) Петров Пётр - 9 А класс - Начало: 10:02:07 - Окончание: "
                                         "10:14:31 - Длительность: 12:24 - Обучающийся без ОВЗ");
    const QString line2 = QStringLiteral("2) Сидорова Анна - 10 Б класс - Начало: 10:20:00 - "
                                         "Окончание: 10:35:00 - Длительность: 15:00 - Обучающийся с ОВЗ");

    // The shift's "begin".
    QCOMPARE(r[0].event, E::Begin);
    QCOMPARE(r[0].kind, K::Shift);
    QCOMPARE(r[0].date, QStringLiteral("2026-12-15"));
    QCOMPARE(r[0].start, QStringLiteral("10:00:00"));
    QCOMPARE(r[0].file, shiftFile);
    QCOMPARE(r[0].shift, QStringLiteral("2"));
    QCOMPARE(r[0].stream, QStringLiteral("1"));
    QCOMPARE(r[0].room, QStringLiteral("14"));
    QVERIFY(r[0].journalLocked);
    QCOMPARE(r[0].writtenAt, QStringLiteral("2026-12-15T10:00:00+03:00"));

    // An answer's "begin" and its "end", with every key filled in.
    QCOMPARE(r[1].event, E::Begin);
    QCOMPARE(r[1].kind, K::Answer);
    QCOMPARE(r[1].number, 1);
    QCOMPARE(r[1].className, QStringLiteral("9 А"));
    QCOMPARE(r[1].name, QStringLiteral("Петров Пётр"));
    QVERIFY(!r[1].extended);
    QCOMPARE(r[1].start, QStringLiteral("10:02:07"));
    QCOMPARE(r[1].file, answer1);
    const JournalRecord &end1 = r[9];
    QCOMPARE(end1.event, E::End);
    QCOMPARE(end1.file, answer1);
    QCOMPARE(end1.stop, QStringLiteral("10:14:31"));
    // 10:02:07 to 10:14:31 is 12 min 24 s, that is 744 seconds, the same as in the report line.
    QCOMPARE(end1.durationSeconds, 744);
    QVERIFY(!end1.timedOut);
    QVERIFY(!end1.recovered);
    QVERIFY(end1.writerKilled);
    QCOMPARE(end1.lengthMs, qint64(744370));
    QCOMPARE(end1.silences, (QList<JournalRecord::Silence>{{300000, 322500}}));
    QCOMPARE(end1.sha256, QStringLiteral("93ccda85f84449b64150c0da7e8dfd4ec82a2e0b99076e948a45d22631a88f58"));
    // The reader passes on what the line says: 12 bytes beside a length of 744 seconds is
    // accepted, so the figures are not checked against each other.
    QCOMPARE(end1.size, qint64(12));
    QCOMPARE(end1.reportLine, line1);
    QCOMPARE(end1.speechMs, qint64(700000));
    QCOMPARE(end1.speechOverBackgroundDb, 24.3);
    QCOMPARE(end1.writtenAt, QStringLiteral("2026-12-15T10:14:37+03:00"));

    // An "end" with the nulls the README allows: no length, hash, size or
    // speech; saved by recovery.
    const JournalRecord &end2 = r[22];
    QCOMPARE(end2.event, E::End);
    QCOMPARE(end2.file, answer2);
    QCOMPARE(end2.number, 2);
    QVERIFY(end2.extended);
    QVERIFY(end2.recovered);
    QVERIFY(!end2.writerKilled);
    QCOMPARE(end2.durationSeconds, 900);
    // Each null has to come back as the value for unknown: -1 for the numbers and an empty string
    // for the hash. A 0 here would claim a measured, empty recording.
    QCOMPARE(end2.lengthMs, qint64(-1));
    QVERIFY(end2.silences.isEmpty());
    QVERIFY(end2.sha256.isEmpty());
    QCOMPARE(end2.size, qint64(-1));
    QCOMPARE(end2.speechMs, qint64(-1));
    QCOMPARE(end2.reportLine, line2);

    // What the station noticed: each name, the recording it concerns, and
    // its times by the clock and into the file.
    struct Noticed {
        // The index of the record in the journal, as laid out above.
        int at;
        const char *name;
        const char *file; // "1", "2" or "shift"
        // An empty string means that the key is absent. clock is compared with the record's "at",
        // the time when the event was noticed.
        const char *from, *to, *clock;
        // Milliseconds from the start of the recording the row belongs to, with -1 for absent.
        qint64 fromMs, toMs, atMs;
        const char *other;
    };
    // A stretch takes two rows: the first has no end, and the second repeats the beginning and
    // adds it. Row 2 is an example of how the times agree: the answer began at 10:02:07, so
    // 10:02:54 is 47 s in, written as 47012 ms. For the rows of the shift the count starts at
    // 10:00:00, so 10:40:00 is 2400000 ms.
    const Noticed noticed[] = {
        {2, "input_muted", "1", "10:02:54", "", "10:02:54", 47012, -1, 47012, ""},
        {3, "input_unmuted", "1", "10:02:54", "10:03:07", "10:03:07", 47012, 60240, 60240, ""},
        {4, "input_switched", "1", "10:05:00", "", "10:05:00", 173000, -1, 173000, "Веб-камера C270"},
        {5, "input_switched_back", "1", "10:05:00", "10:05:40", "10:05:40", 173000, 213000, 213000,
         "Веб-камера C270"},
        {6, "silence_began", "1", "10:07:07", "", "10:07:07", 300000, -1, 300000, ""},
        {7, "silence_ended", "1", "10:07:07", "10:07:29", "10:07:29", 300000, 322500, 322500, ""},
        {8, "writer_killed", "1", "", "", "10:14:36", -1, -1, 749000, ""},
        {11, "input_quiet", "2", "10:21:00", "", "10:21:00", 60000, -1, 60000, ""},
        {12, "input_volume_back", "2", "10:21:00", "10:21:30", "10:21:30", 60000, 90000, 90000, ""},
        {13, "input_unplugged", "2", "10:22:00", "", "10:22:00", 120000, -1, 120000, ""},
        {14, "input_plugged", "2", "10:22:00", "10:22:10", "10:22:10", 120000, 130000, 130000, ""},
        {15, "input_gone", "2", "10:23:00", "", "10:23:00", 180000, -1, 180000, "Monitor of Null Output"},
        {16, "input_back", "2", "10:23:00", "10:23:05", "10:23:05", 180000, 185000, 185000, ""},
        {17, "server_lost", "2", "10:24:00", "", "10:24:00", 240000, -1, 240000, ""},
        {18, "server_back", "2", "10:24:00", "10:24:02", "10:24:02", 240000, 242000, 242000, ""},
        {19, "no_voice_began", "2", "10:25:00", "", "10:25:00", 300000, -1, 300000, ""},
        {20, "no_voice_ended", "2", "10:25:00", "10:27:00", "10:27:00", 300000, 420000, 420000, ""},
        {21, "capture_ended", "2", "", "", "10:34:00", -1, -1, 840000, ""},
        {23, "unrecorded_voice", "shift", "10:40:00", "10:42:10", "10:42:10", 2400000, 2530000,
         2530000, ""},
        {24, "window_stalled", "shift", "10:50:00", "10:50:03", "10:50:03", 3000000, 3003000,
         3003000, ""},
    };
    for (const Noticed &n : noticed) {
        const JournalRecord &x = r[n.at];
        // Names the index and the event in the message of a failed check, as all rows go through
        // the same lines.
        const QByteArray which = QByteArray("record ") + QByteArray::number(n.at) + ' ' + n.name;
        QVERIFY2(x.event == E::Noticed && x.noticed == QLatin1String(n.name), which);
        const bool ofShift = qstrcmp(n.file, "shift") == 0;
        QVERIFY2(x.kind == (ofShift ? K::Shift : K::Answer), which);
        QVERIFY2(x.file == (ofShift ? shiftFile : qstrcmp(n.file, "1") == 0 ? answer1 : answer2),
                 which);
        // A shift is known by its room and an answer by its number. The file column serves for
        // both here: "1" selects answer1 and, turned into a number, is also the expected one.
        QVERIFY2(ofShift ? x.room == QLatin1String("14") : x.number == QByteArray(n.file).toInt(),
                 which);
        QVERIFY2(x.from == QLatin1String(n.from) && x.to == QLatin1String(n.to) &&
                     x.at == QLatin1String(n.clock),
                 which);
        QVERIFY2(x.fromMs == n.fromMs && x.toMs == n.toMs && x.atMs == n.atMs, which);
        QVERIFY2(x.otherInput == QString::fromUtf8(n.other), which);
        // True for the rows that name no input: those of the shift, and those about silence,
        // voice, the sound server, the writer or the capture. What is left are the input_ events,
        // which must carry both the readable name and the source's name. Comparing with a
        // QByteArray compares the text and not the pointers.
        const bool heard = ofShift || n.name == QByteArrayLiteral("writer_killed") ||
                           QByteArray(n.name).startsWith("silence") ||
                           QByteArray(n.name).startsWith("server") ||
                           QByteArray(n.name).startsWith("no_voice") ||
                           n.name == QByteArrayLiteral("capture_ended");
        QVERIFY2(x.input == (heard ? QString() : QStringLiteral("Встроенный микрофон")), which);
        QVERIFY2(x.inputSource == (heard ? QString()
                                         : QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo")),
                 which);
    }

    // The shift's "end".
    const JournalRecord &shiftEnd = r[25];
    QCOMPARE(shiftEnd.event, E::End);
    QCOMPARE(shiftEnd.kind, K::Shift);
    QCOMPARE(shiftEnd.stop, QStringLiteral("11:00:00"));
    QCOMPARE(shiftEnd.durationSeconds, 3600);
    QCOMPARE(shiftEnd.lengthMs, qint64(3600026));
    QCOMPARE(shiftEnd.silences, (QList<JournalRecord::Silence>{{420000, 442500}}));
    QCOMPARE(shiftEnd.sha256, shiftHash);
    QCOMPARE(shiftEnd.size, qint64(57600512));

    // An answer restored from the shift's recording, and voice cut from it.
    const JournalRecord &restored = r[26];
    // Restored is an event of its own and not an end, although it has a length, hash and size like
    // one.
    QCOMPARE(restored.event, E::Restored);
    QCOMPARE(restored.kind, K::Answer);
    QCOMPARE(restored.file, QStringLiteral("10_Б/Сидорова_Анна-10-20-00-ОВЗ-ИЗ-ЗАПИСИ-СМЕНЫ.mp3"));
    // Points to the recording it stands in for, while file is the new one beside it, so both can
    // be found from this record.
    QCOMPARE(restored.restores, answer2);
    QCOMPARE(restored.reportLine, line2);
    QCOMPARE(restored.date, QStringLiteral("2026-12-15"));
    QCOMPARE(restored.start, QStringLiteral("10:20:00"));
    QCOMPARE(restored.stop, QStringLiteral("10:35:00"));
    QCOMPARE(restored.source, shiftFile);
    QCOMPARE(restored.sourceSha256, shiftHash);
    // The span counts from the start of the shift's recording and is wider than the answer by 5 s
    // on each side: 1195000 ms is 10:19:55 and 2105000 ms is 10:35:05. That makes 910 s, which the
    // length of 910002 ms matches.
    QCOMPARE(restored.spanFromMs, qint64(1195000));
    QCOMPARE(restored.spanToMs, qint64(2105000));
    QCOMPARE(restored.lengthMs, qint64(910002));
    QCOMPARE(restored.sha256, QStringLiteral("0123456789abcdef").repeated(4));
    QCOMPARE(restored.size, qint64(14560313));
    const JournalRecord &cut = r[27];
    QCOMPARE(cut.event, E::Restored);
    QCOMPARE(cut.kind, K::Shift);
    QCOMPARE(cut.file, QStringLiteral("ГОЛОС-БЕЗ-ЗАПИСИ-ОТВЕТА-10-40-00.mp3"));
    // Voice that no answer recorded replaces nothing and has no line in the report, so both stay
    // empty and the record belongs to the shift.
    QVERIFY(cut.restores.isEmpty());
    QVERIFY(cut.reportLine.isEmpty());
    QCOMPARE(cut.start, QStringLiteral("10:40:00"));
    QCOMPARE(cut.stop, QStringLiteral("10:42:10"));
    // Again 5 s on either side of 10:40:00 and 10:42:10: from 39:55 to 42:15 into the shift, 140 s
    // in all.
    QCOMPARE(cut.spanFromMs, qint64(2395000));
    QCOMPARE(cut.spanToMs, qint64(2535000));
    QCOMPARE(cut.lengthMs, qint64(140016));
    QCOMPARE(cut.size, qint64(2240557));
    QCOMPARE(cut.writtenAt, QStringLiteral("2026-12-16T09:20:00+03:00"));
    // Every begin in the fixture has its end, and neither the noticed nor the restored records may
    // count as open.
    QCOMPARE(recording::unfinishedRecordings(r).size(), 0);

    // And the station's writer puts each record back as the README has it:
    // the same keys, the same values.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // trimmed() takes off the last line feed, which would otherwise give an empty piece at the end
    // and one line too many.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), r.size());
    for (int i = 0; i < r.size(); ++i) {
        // Compared as objects, so the order of the keys and the spacing do not matter. A key that
        // is missing on one side and null on the other still counts as a difference, so the writer
        // has to give null exactly where the fixture does.
        const QJsonObject fixture = QJsonDocument::fromJson(lines[i]).object();
        const QJsonObject written = QJsonDocument::fromJson(recording::journalLine(r[i])).object();
        QVERIFY2(written == fixture,
                 qPrintable(QStringLiteral("record %1:\n%2\n%3")
                                .arg(i)
                                .arg(QString::fromUtf8(lines[i]),
                                     QString::fromUtf8(recording::journalLine(r[i])))));
    }
}

void TestShiftJournal::factsOfASavedRecording_data()
{
    QTest::addColumn<int>("seconds"); // of sound encoded by the real lame; 0: no MP3 at all
    QTest::newRow("3 s MP3") << 3;
    QTest::newRow("20 s MP3") << 20;
    QTest::newRow("not an MP3") << 0;
}

void TestShiftJournal::factsOfASavedRecording()
{
    QFETCH(int, seconds);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ответ.mp3"));
    if (seconds > 0) {
        // A 440 Hz tone, 44.1 kHz 16-bit stereo, as arecord hands it to lame.
        QByteArray pcm;
        // Three seconds are 132300 samples, each written once for the left and once for the right
        // channel: 529200 bytes.
        for (int i = 0; i < seconds * 44100; ++i) {
            // 8000 is about a quarter of the 16-bit range, so the conversion cannot overflow.
            const qint16 v = qint16(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
            for (int channel = 0; channel < 2; ++channel)
                pcm.append(reinterpret_cast<const char *>(&v), 2);
        }
        QProcess lame;
        // No rate or number of channels is passed, so the samples have to be in the form lame
        // takes raw input to be by default.
        lame.start(QStringLiteral("lame"),
                   {QStringLiteral("--quiet"), QStringLiteral("-r"), QStringLiteral("-"), path});
        QVERIFY(lame.waitForStarted(10000));
        lame.write(pcm);
        // The end of the input is what makes lame finish the file. Without it lame would go on
        // waiting and the next line would run into its time limit.
        lame.closeWriteChannel();
        QVERIFY(lame.waitForFinished(60000));
        QCOMPARE(lame.exitCode(), 0);
    } else {
        // No MP3, but a plain file that can be read: size and hash must still be right, and only
        // the length is unknown.
        QVERIFY(writeFile(path, QByteArray(5000, 'x')));
    }

    const recording::RecordingFacts facts = recording::settleRecording(path);
    QVERIFY(facts.readable);
    QVERIFY(facts.synced);
    QCOMPARE(facts.size, QFileInfo(path).size());
    // Hashed as sha256sum hashes it.
    QProcess sum;
    sum.start(QStringLiteral("sha256sum"), {path});
    QVERIFY(sum.waitForFinished(30000));
    // sha256sum prints the digest, two more characters and then the file's name; the first 64
    // characters are the digest.
    QCOMPARE(facts.sha256, QString::fromLatin1(sum.readAllStandardOutput().left(64)));
    // An MP3 holds whole frames of 1152 samples, about 26 ms at 44.1 kHz, so the length can be off
    // by a frame; 30 ms allows for one and not for two.
    if (seconds > 0)
        QVERIFY2(qAbs(facts.lengthMs - seconds * 1000) <= 30,
                 qPrintable(QString::number(facts.lengthMs)));
    else
        QCOMPARE(facts.lengthMs, qint64(-1));

    // The name leads elsewhere: nothing is read through it.
    const QString link = dir.filePath(QStringLiteral("link.mp3"));
    QVERIFY(QFile::link(path, link));
    const recording::RecordingFacts throughLink = recording::settleRecording(link);
    QVERIFY(!throughLink.readable);
    QVERIFY(throughLink.sha256.isEmpty());
}

// Needs no display, as with the other tests of the records, but lame and sha256sum have to be
// installed.
QTEST_GUILESS_MAIN(TestShiftJournal)
#include "tst_shift_journal.moc"
