// The shift's recording as a witness that cannot be led, on one small shift
// made offline for each case: a room whose tone pattern changes every second
// or so, encoded whole by the real lame as the shift's recording, three
// answers of its minutes, the report and the journal by the station's own
// modules. Each case spoils one thing (an answer holding other minutes, its
// journal's times, the shift's recording's length or end, the restored
// file's name, the journal) and the real hand-over program is asked to
// check and to restore.
#include "handover/program_run.h"
#include "handover/shift_builder.h"

#include "handover/shift_check.h"
#include "records/saved_recording.h"
#include "records/shift_journal.h"
#include "support/media_probe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using recording::CheckRow;

namespace {

constexpr int kLead = 10;      // seconds of the shift before its first answer
constexpr int kAnswer = 20;    // each answer's length
constexpr int kPause = 25;     // between the first answer and the second
constexpr int kGap = 6;        // between the second and the third
constexpr int kShiftSeconds = kLead + 3 * kAnswer + kPause + kGap + kLead;
// Where the second answer lies in the shift, and the third.
constexpr int kSecondAt = kLead + kAnswer + kPause;
constexpr int kThirdAt = kSecondAt + kAnswer + kGap;

// What is spoiled: the second answer, unless said otherwise.
struct Spoil {
    int secondLength = kAnswer;
    double secondFrom = kSecondAt; // where its sound comes from in the room
    int journalOffset = 0;         // its journal's times moved by this
    double stallFrom = -1;         // the shift's recording lost 20 s here
    int shiftEndsAt = -1;          // the shift stopped here, its record says so
};
constexpr double kStallSeconds = 20;

struct Shift {
    QString report, folder;
    QStringList files; // the three answers', relative
};

using Ran = testsupport::ProgramRun;

Ran handover(const QStringList &args)
{
    return testsupport::runProgram(QStringLiteral(HANDOVER_PROGRAM), args);
}

const CheckRow *answerRow(const recording::ShiftCheck &check, int number)
{
    for (const CheckRow &row : check.rows)
        if (row.number == number && row.kind == CheckRow::Answer)
            return &row;
    return nullptr;
}

QString describe(const CheckRow &row)
{
    return recording::verdict(row) + QStringLiteral(" | ") + row.notes.join(QStringLiteral("; "));
}

QString restoredName(const QString &file)
{
    return file.chopped(4) + QStringLiteral("-ИЗ-ЗАПИСИ-СМЕНЫ.mp3");
}

QByteArray contentsOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestShiftWitness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void otherMinutesNeverMatch_data();
    void otherMinutesNeverMatch();
    void journalAgainstReport_data();
    void journalAgainstReport();
    void recordingShorterThanItsClock();
    void spanPastTheEnd();
    void takenNameIsNamedForWhatItIs_data();
    void takenNameIsNamedForWhatItIs();
    void noJournalNoneMade();
    void changedAnswerIsRestoredBeside();

private:
    Shift build(const Spoil &spoil);
    bool writeRoom(const QString &path, double from, double to);
    QByteArray m_room;
    // The MP3s lame made, by the stretch of the room they hold: every case
    // builds its shift anew, lame encodes each stretch once.
    QHash<QString, QByteArray> m_encoded;
    QList<QSharedPointer<QTemporaryDir>> m_homes;
};

void TestShiftWitness::initTestCase()
{
    m_room = testsupport::tonePattern(kShiftSeconds + 40, 34);
}

bool TestShiftWitness::writeRoom(const QString &path, double from, double to)
{
    const QString key = QStringLiteral("%1-%2").arg(from).arg(to);
    if (!m_encoded.contains(key)) {
        QTemporaryDir dir;
        const QString mp3 = dir.filePath(QStringLiteral("room.mp3"));
        if (!testsupport::writeMp3FromPcm(mp3, testsupport::pcmSlice(m_room, from, to)))
            return false;
        m_encoded.insert(key, contentsOf(mp3));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(m_encoded[key]) == m_encoded[key].size();
}

Shift TestShiftWitness::build(const Spoil &spoil)
{
    m_homes << QSharedPointer<QTemporaryDir>::create();
    testsupport::ShiftBuilder builder(m_homes.last()->path(), QStringLiteral("1"),
                                      QStringLiteral("1"), QStringLiteral("5"));
    Shift shift;
    shift.folder = builder.recordingsFolder();
    builder.pause(kLead);
    const int lengths[] = {kAnswer, spoil.secondLength, kAnswer};
    const double from[] = {kLead, spoil.secondFrom, kThirdAt};
    const int gaps[] = {kPause, kThirdAt - kSecondAt - spoil.secondLength, kGap};
    for (int i = 0; i < 3; ++i)
        shift.files << builder.addAnswerWrittenBy(
            QStringLiteral("9 А"), QStringLiteral("Ученик %1").arg(i + 1), lengths[i],
            [&](const QString &path) { return writeRoom(path, from[i], from[i] + lengths[i]); },
            gaps[i], i == 1 ? spoil.journalOffset : 0);
    // The shift's recording: the room to its end, less 20 s of a stall.
    const int clock = spoil.shiftEndsAt > 0 ? spoil.shiftEndsAt : kShiftSeconds;
    const bool finished = builder.finishWith(clock, [&](const QString &path) {
        if (spoil.stallFrom < 0)
            return writeRoom(path, 0, clock);
        const QByteArray heard =
            testsupport::pcmSlice(m_room, 0, spoil.stallFrom) +
            testsupport::pcmSlice(m_room, spoil.stallFrom + kStallSeconds, clock);
        return testsupport::writeMp3FromPcm(path, heard);
    });
    if (!finished || !builder.ok())
        qWarning("the shift was not made");
    shift.report = builder.reportPath();
    return shift;
}

void TestShiftWitness::otherMinutesNeverMatch_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("offset");    // of its sound from its own time
    QTest::addColumn<bool>("matches");  // holds its own minutes
    QTest::addColumn<QString>("noted"); // when not compared, why
    // Its own minutes: found, short ones too, from 10 s on.
    QTest::newRow("own 20 s") << 20 << 0 << true << QString();
    QTest::newRow("own 12 s") << 12 << 0 << true << QString();
    QTest::newRow("own 8 s: too short") << 8 << 0 << false << "ответ короче 10 с";
    for (int length : {8, 12, 20})
        for (int offset : {-40, -25, 20, 30})
            QTest::addRow("%d s from %+d s", length, offset)
                << length << offset << false
                << (length < 10 ? QStringLiteral("ответ короче 10 с") : QString());
}

void TestShiftWitness::otherMinutesNeverMatch()
{
    QFETCH(int, length);
    QFETCH(int, offset);
    QFETCH(bool, matches);
    QFETCH(QString, noted);
    Spoil spoil;
    spoil.secondLength = length;
    spoil.secondFrom = kSecondAt + offset;
    const Shift shift = build(spoil);
    const recording::ShiftCheck check = recording::checkShift(shift.report);
    const CheckRow *row = answerRow(check, 2);
    QVERIFY(row);
    const QString said = describe(*row);
    // Nothing the shift did not hear is claimed of it.
    QCOMPARE(said.contains(QStringLiteral("совпадает с записью смены, сдвиг")) &&
                 !said.contains(QStringLiteral("не совпадает")),
             matches);
    QVERIFY2(!said.contains(QStringLiteral("в записи нет первых")) &&
                 !said.contains(QStringLiteral("в записи нет последних")),
             qPrintable(said));
    if (matches)
        QVERIFY2(row->ok(), qPrintable(said));
    if (!noted.isEmpty())
        QVERIFY2(row->notes.contains(QStringLiteral("с записью смены не сверен: ") + noted),
                 qPrintable(said));
    // Other minutes long enough to judge are named, and can be restored
    // from the shift's recording, which is whole.
    if (!matches && noted.isEmpty())
        QVERIFY2(said.contains(QStringLiteral("не совпадает с записью смены")) ||
                     said.contains(QStringLiteral("место ответа не определить")),
                 qPrintable(said));
    QCOMPARE(row->restorable, row->problems.contains(QStringLiteral("не совпадает с записью смены")));
    // Its neighbours, untouched, still match.
    for (int n : {1, 3}) {
        const CheckRow *other = answerRow(check, n);
        QVERIFY(other);
        QVERIFY2(other->ok() && other->notes.filter(QStringLiteral("совпадает с записью смены, "
                                                                   "сдвиг"))
                                        .size() == 1,
                 qPrintable(describe(*other)));
    }
}

void TestShiftWitness::journalAgainstReport_data()
{
    QTest::addColumn<int>("moved");    // the journal's times, seconds later
    QTest::addColumn<bool>("deleted"); // the answer's file
    QTest::addColumn<QString>("noted");
    // Onto the third answer's minutes.
    const int third = kThirdAt - kSecondAt;
    QTest::newRow("onto the next answer")
        << third << false << "совпадает с записью смены по времени отчёта, сдвиг 0,0 с";
    QTest::newRow("onto the next answer, its file deleted") << third << true << QString();
    // Close enough for one search to find it from both.
    QTest::newRow("3 s later")
        << 3 << false
        << "совпадает с записью смены: сдвиг -3,0 с от времени журнала, 0,0 с от времени отчёта";
}

void TestShiftWitness::journalAgainstReport()
{
    QFETCH(int, moved);
    QFETCH(bool, deleted);
    QFETCH(QString, noted);
    Spoil spoil;
    spoil.journalOffset = moved;
    const Shift shift = build(spoil);
    if (deleted)
        QVERIFY(QFile::remove(shift.folder + shift.files[1]));
    const recording::ShiftCheck check = recording::checkShift(shift.report);
    const CheckRow *row = answerRow(check, 2);
    QVERIFY(row);
    const QString said = describe(*row);
    QVERIFY2(row->problems.filter(QStringLiteral("время в журнале и в отчёте расходится")).size() ==
                 1,
             qPrintable(said));
    QVERIFY2(!row->restorable && !said.contains(QStringLiteral("можно восстановить")),
             qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("в записи нет")), qPrintable(said));
    if (!noted.isEmpty())
        QVERIFY2(row->notes.contains(noted), qPrintable(said));

    const QByteArray journal = contentsOf(recording::journalPathForReport(shift.report));
    const Ran r = handover({QStringLiteral("--restore"), shift.report, QStringLiteral("2")});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(QStringLiteral("в журнале и в отчёте расходится")), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(shift.folder + restoredName(shift.files[1])));
    QCOMPARE(contentsOf(recording::journalPathForReport(shift.report)), journal);
}

void TestShiftWitness::recordingShorterThanItsClock()
{
    // The shift's recording lost 20 s in the pause before the second
    // answer (a stall, a suspend), and the second answer's file is gone.
    Spoil spoil;
    spoil.stallFrom = kLead + kAnswer + 2;
    const Shift shift = build(spoil);
    QVERIFY(QFile::remove(shift.folder + shift.files[1]));
    const recording::ShiftCheck check = recording::checkShift(shift.report);
    const CheckRow *shiftRow = check.shiftRow();
    QVERIFY(shiftRow);
    QVERIFY2(!shiftRow->ok(), qPrintable(describe(*shiftRow)));
    // The third answer is found 20 s early and is not called short.
    const CheckRow *third = answerRow(check, 3);
    QVERIFY(third);
    QVERIFY2(third->ok() && third->notes.contains(
                                QStringLiteral("совпадает с записью смены, сдвиг -20,0 с")),
             qPrintable(describe(*third)));
    QVERIFY(!answerRow(check, 2)->restorable);

    const QByteArray journal = contentsOf(recording::journalPathForReport(shift.report));
    const Ran r = handover({QStringLiteral("--restore"), shift.report, QStringLiteral("2")});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(QStringLiteral("Запись смены не такой длины, как смена шла по часам")) &&
                 r.err.contains(QStringLiteral("а по часам смена шла 01:51")),
             qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(shift.folder + restoredName(shift.files[1])));
    QCOMPARE(contentsOf(recording::journalPathForReport(shift.report)), journal);
}

void TestShiftWitness::spanPastTheEnd()
{
    // The shift stopped 8 s into the third answer, whose file is gone.
    Spoil spoil;
    spoil.shiftEndsAt = kThirdAt + 8;
    const Shift shift = build(spoil);
    QVERIFY(QFile::remove(shift.folder + shift.files[2]));
    const Ran r = handover({QStringLiteral("--restore"), shift.report, QStringLiteral("3")});
    QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
    QVERIFY2(r.out.contains(QStringLiteral("восстановлен из записи смены не весь")) &&
                 r.out.contains(QStringLiteral("Исходного файла ответа нет")) &&
                 r.out.contains(QStringLiteral("нет 00:08–00:20 от начала ответа")),
             qPrintable(r.out));
    const recording::ShiftCheck check = recording::checkShift(shift.report);
    int partial = 0;
    for (const CheckRow &row : check.rows)
        partial += row.kind == CheckRow::Restored && !row.ok() &&
                   row.problems.contains(QStringLiteral("восстановлен не весь: нет 00:08–00:20"));
    QCOMPARE(partial, 1);
    QVERIFY(!check.allOk());
    // The cut runs from 5 s before the answer to where the shift's
    // recording ends, as ffprobe and ffmpeg read it.
    const QString probed = testsupport::summarisedMp3Faults(
        shift.folder + restoredName(shift.files[2]), 5 + 8, 0.1);
    QVERIFY2(probed.isEmpty(), qPrintable(probed));
}

void TestShiftWitness::takenNameIsNamedForWhatItIs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("named");
    QTest::newRow("link") << "link" << "ссылка";
    QTest::newRow("fifo") << "fifo" << "особый файл";
    QTest::newRow("folder") << "folder" << "папка";
    QTest::newRow("file unknown to the journal")
        << "file" << "Восстановленный файл уже есть, но в журнале смены о нём записи нет";
}

void TestShiftWitness::takenNameIsNamedForWhatItIs()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);
    const Shift shift = build({});
    QVERIFY(QFile::remove(shift.folder + shift.files[1]));
    const QString target = shift.folder + restoredName(shift.files[1]);
    const QByteArray path = QFile::encodeName(target);
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(shift.folder + shift.files[0], target));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(target));
    else
        QVERIFY(QFile(target).open(QIODevice::WriteOnly));
    struct stat before {};
    QCOMPARE(::lstat(path.constData(), &before), 0);
    const QByteArray journal = contentsOf(recording::journalPathForReport(shift.report));

    const Ran r = handover({QStringLiteral("--restore"), shift.report, QStringLiteral("2")});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(named) && !r.err.contains(QStringLiteral("уже восстанавливали")),
             qPrintable(r.err));
    struct stat after {};
    QCOMPARE(::lstat(path.constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(contentsOf(recording::journalPathForReport(shift.report)), journal);
}

void TestShiftWitness::noJournalNoneMade()
{
    const Shift shift = build({});
    QVERIFY(QFile::remove(shift.folder + shift.files[1]));
    const QString journal = recording::journalPathForReport(shift.report);
    QVERIFY(QFile::rename(journal, journal + QStringLiteral(".away")));
    const Ran r = handover({QStringLiteral("--restore"), shift.report, QStringLiteral("2")});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(QStringLiteral("Журнала смены нет")), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(journal));
    QVERIFY(!QFileInfo::exists(shift.folder + restoredName(shift.files[1])));
}

void TestShiftWitness::changedAnswerIsRestoredBeside()
{
    const Shift shift = build({});
    // A byte changed in the middle of the second answer after it was saved.
    const QString answer = shift.folder + shift.files[1];
    {
        QFile f(answer);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(f.size() / 2));
        char c = 0;
        QVERIFY(f.getChar(&c));
        QVERIFY(f.seek(f.size() / 2));
        QVERIFY(f.putChar(char(c ^ 0x55)));
    }
    const QString changedHash = recording::hashFile(answer).sha256;
    const recording::ShiftCheck check = recording::checkShift(shift.report);
    const CheckRow *row = answerRow(check, 2);
    QVERIFY(row);
    QVERIFY2(row->problems.contains(QStringLiteral("изменён после записи")) && row->restorable,
             qPrintable(describe(*row)));

    const Ran r = handover({QStringLiteral("--restore"), shift.report, QStringLiteral("2")});
    QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
    QVERIFY2(r.out.contains(QStringLiteral("Ответ 2 восстановлен из записи смены. Исходный файл "
                                           "ответа не изменён.")),
             qPrintable(r.out));
    const QString probed = testsupport::summarisedMp3Faults(
        shift.folder + restoredName(shift.files[1]), kAnswer + 10, 0.1);
    QVERIFY2(probed.isEmpty(), qPrintable(probed));
    QCOMPARE(recording::hashFile(answer).sha256, changedHash);
}

QTEST_GUILESS_MAIN(TestShiftWitness)
#include "tst_shift_witness.moc"
