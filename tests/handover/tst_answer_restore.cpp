// The shift's recording as every answer's second witness, on files made
// offline: one tone pattern, changing every second or so in pitch and
// loudness, encoded by the real lame once whole as the shift's recording
// and in pieces as the answers, with the report and the journal written by
// the station's own modules. Each fault is named on its row; the answers
// that lost their sound are cut from the shift's recording by the real
// hand-over program, and the cut holds the shift's sound for the answer's
// time and 5 s on either side.
#include "handover/program_run.h"
#include "handover/shift_builder.h"

#include "handover/answer_restore.h"
#include "handover/bag_export.h"
#include "handover/shift_check.h"
#include "listening/envelope_match.h"
#include "records/mp3_cut.h"
#include "records/saved_recording.h"
#include "records/shift_journal.h"
#include "support/media_probe.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using recording::CheckRow;

namespace {

constexpr int kAnswerSeconds = 24;
constexpr int kGapSeconds = 6;
constexpr int kLeadSeconds = 10; // of the shift before its first answer

using testsupport::tonePattern;

QByteArray slice(const QByteArray &pcm, double from, double to)
{
    return testsupport::pcmSlice(pcm, from, to);
}

QString sha256Of(const QString &path)
{
    return recording::hashFile(path).sha256;
}

using Ran = testsupport::ProgramRun;

Ran handover(const QStringList &args)
{
    return testsupport::runProgram(QStringLiteral(HANDOVER_PROGRAM), args);
}

const CheckRow *rowNumbered(const recording::ShiftCheck &check, int number, CheckRow::Kind kind)
{
    for (const CheckRow &row : check.rows)
        if (row.number == number && row.kind == kind)
            return &row;
    return nullptr;
}

} // namespace

class TestAnswerRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachRowNamed_data();
    void eachRowNamed();
    void cleanShiftIsAllOk();
    void shiftWithoutItsRecordingSaysSo();
    void restoreCutsTheAnswersTime_data();
    void restoreCutsTheAnswersTime();
    void takenNameIsNeverOverwritten();
    void cancelledRestoreWritesNothing();
    void answerInOrderIsNotRestored();
    void bagWithRestoredAnswerVerifies();

private:
    QTemporaryDir m_home, m_cleanHome;
    QString m_report, m_cleanReport, m_folder;
    QByteArray m_pattern;
    QHash<QString, int> m_number;      // row -> the answer's number
    QHash<QString, QString> m_file;    // row -> its file
    QHash<QString, double> m_startsAt; // row -> its start in the shift's recording, by the report
};

void TestAnswerRestore::initTestCase()
{
    const QStringList rows = {QStringLiteral("clean"), QStringLiteral("deleted"),
                              QStringLiteral("truncated"), QStringLiteral("journal shifted"),
                              QStringLiteral("started late"),
                              QStringLiteral("started late, full length")};
    const int shiftSeconds =
        kLeadSeconds + rows.size() * (kAnswerSeconds + kGapSeconds) + kLeadSeconds;
    m_pattern = tonePattern(shiftSeconds, 28);
    testsupport::ShiftBuilder shift(m_home.path(), QStringLiteral("1"), QStringLiteral("1"),
                                    QStringLiteral("5"));
    m_folder = shift.recordingsFolder();
    shift.pause(kLeadSeconds);
    for (const QString &row : rows) {
        const double at = shift.shiftStart().secsTo(shift.nextStart());
        // A capture that started 4 s late holds the rest of the answer only.
        const bool late = row.startsWith(QStringLiteral("started late"));
        const double from = late ? at + 4 : at;
        // One capture ran 4 s late all through: as long as its line says.
        const double to = at + kAnswerSeconds + (row.endsWith(QStringLiteral("length")) ? 4 : 0);
        m_startsAt[row] = at;
        m_number[row] = m_number.size() + 1;
        m_file[row] = shift.addAnswerWrittenBy(
            QStringLiteral("9 А"), QStringLiteral("Ответ ") + row, kAnswerSeconds,
            [&](const QString &path) {
                if (!testsupport::writeMp3FromPcm(path, slice(m_pattern, from, to)))
                    return false;
                // Cut off at half by a full disk, before the station saved it.
                QFile file(path);
                return row != QStringLiteral("truncated") || file.resize(file.size() / 2);
            },
            kGapSeconds, row == QStringLiteral("journal shifted") ? 30 : 0);
    }
    QVERIFY(shift.finishWith(shiftSeconds, [&](const QString &path) {
        return testsupport::writeMp3FromPcm(path, m_pattern);
    }));
    QVERIFY(shift.ok());
    m_report = shift.reportPath();
    QVERIFY(QFile::remove(m_folder + m_file[QStringLiteral("deleted")]));

    testsupport::ShiftBuilder clean(m_cleanHome.path(), QStringLiteral("2"), QStringLiteral("1"),
                                    QStringLiteral("5"));
    clean.pause(kLeadSeconds);
    for (int i = 0; i < 2; ++i) {
        const double at = clean.shiftStart().secsTo(clean.nextStart());
        clean.addAnswerWrittenBy(
            QStringLiteral("9 Б"), QStringLiteral("Чистый %1").arg(i), kAnswerSeconds,
            [&](const QString &path) {
                return testsupport::writeMp3FromPcm(path,
                                                    slice(m_pattern, at, at + kAnswerSeconds));
            },
            kGapSeconds);
    }
    QVERIFY(clean.finishWith(shiftSeconds, [&](const QString &path) {
        return testsupport::writeMp3FromPcm(path, m_pattern);
    }));
    QVERIFY(clean.ok());
    m_cleanReport = clean.reportPath();
}

void TestAnswerRestore::eachRowNamed_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("named"); // in the row's verdict
    QTest::addColumn<bool>("restorable");
    QTest::newRow("clean") << "clean" << QStringList() << false;
    QTest::newRow("deleted") << "deleted" << QStringList{QStringLiteral("файла записи нет")}
                             << true;
    QTest::newRow("truncated to half")
        << "truncated"
        << QStringList{QStringLiteral("запись длится 00:12, а по отчёту 00:24"),
                       QStringLiteral("в записи нет последних 12 с ответа: они есть в записи "
                                      "смены")}
        << true;
    // Which of the two is right is for a person to decide: no restore.
    QTest::newRow("journal times shifted by 30 s")
        << "journal shifted"
        << QStringList{QStringLiteral("время в журнале и в отчёте расходится")} << false;
    QTest::newRow("started 4 s late")
        << "started late"
        << QStringList{QStringLiteral("запись длится 00:20, а по отчёту 00:24"),
                       QStringLiteral("в записи нет первых 4 с ответа: они есть в записи смены")}
        << true;
    QTest::newRow("started 4 s late, ended 4 s late")
        << "started late, full length"
        << QStringList{QStringLiteral("в записи нет первых 4 с ответа: они есть в записи смены")}
        << true;
}

void TestAnswerRestore::eachRowNamed()
{
    QFETCH(QString, row);
    QFETCH(QStringList, named);
    QFETCH(bool, restorable);
    const recording::ShiftCheck check = recording::checkShift(m_report);
    const CheckRow *r = rowNumbered(check, m_number[row], CheckRow::Answer);
    QVERIFY(r);
    const QString verdict = recording::verdict(*r);
    if (named.isEmpty()) {
        QVERIFY2(r->ok(), qPrintable(verdict));
        QVERIFY2(r->notes.filter(QStringLiteral("совпадает с записью смены, сдвиг")).size() == 1,
                 qPrintable(r->notes.join(QLatin1Char('|'))));
    }
    for (const QString &n : named)
        QVERIFY2(verdict.contains(n), qPrintable(verdict));
    QCOMPARE(r->restorable, restorable);
    QCOMPARE(r->notes.contains(QStringLiteral("можно восстановить из записи смены")), restorable);
}

void TestAnswerRestore::cleanShiftIsAllOk()
{
    const recording::ShiftCheck check = recording::checkShift(m_cleanReport);
    QCOMPARE(check.rows.size(), 3);
    for (const CheckRow &row : check.rows)
        QVERIFY2(row.ok(), qPrintable(row.file + QStringLiteral(": ") + recording::verdict(row)));
    QVERIFY(check.allOk());
    for (const CheckRow &row : check.rows) {
        if (row.kind != CheckRow::Answer)
            continue;
        // Each found where its journal puts it, to within the encoders' delay.
        const QStringList found = row.notes.filter(QStringLiteral("совпадает с записью смены"));
        QCOMPARE(found, QStringList{QStringLiteral("совпадает с записью смены, сдвиг 0,0 с")});
    }
}

void TestAnswerRestore::shiftWithoutItsRecordingSaysSo()
{
    const QString shiftFile =
        QFileInfo(m_cleanReport).path() + QLatin1Char('/') + recording::stemOfReport(m_cleanReport) +
        QStringLiteral(".mp3");
    QVERIFY(QFile::rename(shiftFile, shiftFile + QStringLiteral(".away")));
    const recording::ShiftCheck check = recording::checkShift(m_cleanReport);
    QVERIFY(QFile::rename(shiftFile + QStringLiteral(".away"), shiftFile));
    int told = 0;
    for (const CheckRow &row : check.rows)
        told += row.kind == CheckRow::Answer &&
                row.notes.contains(
                    QStringLiteral("с записью смены не сверен: записи смены нет")) &&
                row.notes.filter(QStringLiteral("совпадает")).isEmpty() &&
                !recording::verdict(row).contains(QStringLiteral("записью смены"));
    QCOMPARE(told, 2);
}

void TestAnswerRestore::restoreCutsTheAnswersTime_data()
{
    QTest::addColumn<QString>("row");
    QTest::newRow("deleted") << "deleted";
    QTest::newRow("truncated to half") << "truncated";
    // Its length is right; only its sound against the shift's tells.
    QTest::newRow("started and ended 4 s late") << "started late, full length";
}

void TestAnswerRestore::restoreCutsTheAnswersTime()
{
    QFETCH(QString, row);
    const QString original = m_folder + m_file[row];
    const QString originalHash = QFile::exists(original) ? sha256Of(original) : QString();
    const QString shiftFile = m_folder + recording::stemOfReport(m_report) + QStringLiteral(".mp3");
    const QString shiftHash = sha256Of(shiftFile);

    const Ran first = handover({QStringLiteral("--restore"), m_report,
                                QString::number(m_number[row])});
    QVERIFY2(first.status == 0, qPrintable(first.out + first.err));
    const QString restored = m_file[row].chopped(4) + QStringLiteral("-ИЗ-ЗАПИСИ-СМЕНЫ.mp3");
    QVERIFY2(first.out.contains(restored), qPrintable(first.out));
    // The answer's time and 5 s on either side, as the decoder counts it.
    const recording::RecordingFacts facts = recording::readRecordingFacts(m_folder + restored);
    QVERIFY(facts.readable);
    QVERIFY2(std::abs(facts.lengthMs / 1000.0 - (kAnswerSeconds + 10)) <= 0.1,
             qPrintable(QString::number(facts.lengthMs)));
    // And as programs that share no code with the cut read it: its header
    // and Info/Xing frame by ffprobe, every frame by ffmpeg's decoder.
    const QString probed =
        testsupport::summarisedMp3Faults(m_folder + restored, kAnswerSeconds + 10, 0.1);
    QVERIFY2(probed.isEmpty(), qPrintable(probed));
    // It holds the shift's sound for that time: their loudness matches at
    // the place cut, to within a step.
    const recording::Mp3Index shiftIndex = recording::indexMp3File(shiftFile);
    const recording::FrameRange all{0, shiftIndex.frames.size()};
    const recording::Mp3Index cutIndex = recording::indexMp3File(m_folder + restored);
    const recording::LoudnessEnvelope cut = recording::envelopeOfFrames(
        m_folder + restored, cutIndex, recording::FrameRange{0, cutIndex.frames.size()});
    const recording::EnvelopeMatch match =
        recording::matchEnvelope(cut, recording::envelopeOfFrames(shiftFile, shiftIndex, all),
                                 m_startsAt[row] - 5, 2, 2);
    QVERIFY2(match.matches && match.correlation > 0.95 && std::abs(match.offsetSeconds) < 0.15,
             qPrintable(QStringLiteral("r %1 at %2 s").arg(match.correlation).arg(match.offsetSeconds)));
    // The original stays as it was, and so does the shift's recording.
    QCOMPARE(QFile::exists(original) ? sha256Of(original) : QString(), originalHash);
    QCOMPARE(sha256Of(shiftFile), shiftHash);

    const recording::JournalReading journal =
        recording::readJournal(recording::journalPathForReport(m_report));
    QCOMPARE(journal.unreadableLines, 0);
    const recording::JournalRecord &last = journal.records.last();
    QCOMPARE(last.event, recording::JournalRecord::Event::Restored);
    QCOMPARE(last.file, restored);
    QCOMPARE(last.restores, m_file[row]);
    QCOMPARE(last.sourceSha256, shiftHash);
    QCOMPARE(last.sha256, facts.sha256);
    QCOMPARE(last.size, facts.size);
    QCOMPARE(last.lengthMs, facts.lengthMs);
    const double from = (m_startsAt[row] - 5) * 1000, to = (m_startsAt[row] + kAnswerSeconds + 5) * 1000;
    QVERIFY2(std::abs(last.spanFromMs - from) < 100 && std::abs(last.spanToMs - to) < 100,
             qPrintable(QStringLiteral("%1–%2").arg(last.spanFromMs).arg(last.spanToMs)));

    // The check names the answer restored, not OK, and the restored file OK.
    const Ran check = handover({QStringLiteral("--check"), m_report});
    QCOMPARE(check.status, 1);
    bool answerNamed = false, restoredOk = false;
    for (const QString &line : check.out.split(QLatin1Char('\n'))) {
        if (line.contains(m_file[row] + QLatin1Char('\t')))
            answerNamed = line.endsWith(QStringLiteral("восстановлен из записи смены"));
        if (line.contains(restored))
            restoredOk = line.startsWith(QStringLiteral("Из записи смены: ")) &&
                         line.endsWith(QStringLiteral("\tOK"));
    }
    QVERIFY2(answerNamed && restoredOk, qPrintable(check.out));

    // A second restore writes nothing and says why.
    const Ran second = handover({QStringLiteral("--restore"), m_report,
                                 QString::number(m_number[row])});
    QCOMPARE(second.status, 1);
    QVERIFY2(second.err.contains(QStringLiteral("Восстановленный файл уже есть")),
             qPrintable(second.err));
    QCOMPARE(recording::readJournal(recording::journalPathForReport(m_report)).records.size(),
             journal.records.size());
}

void TestAnswerRestore::takenNameIsNeverOverwritten()
{
    // Something already at the restored file's name (a restore whose
    // journal record was lost, or anything else) is left as it is.
    const QString row = QStringLiteral("started late");
    const QString taken =
        m_folder + m_file[row].chopped(4) + QStringLiteral("-ИЗ-ЗАПИСИ-СМЕНЫ.mp3");
    {
        QFile f(taken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not ours");
    }
    const Ran r = handover({QStringLiteral("--restore"), m_report, QString::number(m_number[row])});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(QStringLiteral("Восстановленный файл уже есть")), qPrintable(r.err));
    QFile f(taken);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("not ours"));
    QVERIFY(QFile::remove(taken));
}

void TestAnswerRestore::cancelledRestoreWritesNothing()
{
    // "Отмена" in the window sets the flag while the restore reads the
    // shift: nothing is cut and the journal gets no record.
    const QString row = QStringLiteral("started late");
    const QString restored =
        m_folder + m_file[row].chopped(4) + QStringLiteral("-ИЗ-ЗАПИСИ-СМЕНЫ.mp3");
    QFile journal(recording::journalPathForReport(m_report));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QByteArray before = journal.readAll();
    const std::atomic_bool cancel{true};
    const recording::RestoreResult r = recording::restoreAnswer(m_report, m_number[row], &cancel);
    QVERIFY(!r.done);
    QVERIFY2(r.message.contains(QStringLiteral("отменено")), qPrintable(r.message));
    QVERIFY(!QFileInfo::exists(restored));
    QVERIFY(journal.seek(0));
    QCOMPARE(journal.readAll(), before);
}

void TestAnswerRestore::answerInOrderIsNotRestored()
{
    const Ran r = handover({QStringLiteral("--restore"), m_cleanReport, QStringLiteral("1")});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(QStringLiteral("в порядке: восстанавливать её не нужно")),
             qPrintable(r.err));
}

void TestAnswerRestore::bagWithRestoredAnswerVerifies()
{
    // After the restores above (the test functions run in order).
    const recording::ShiftCheck check = recording::checkShift(m_report);
    int restored = 0;
    for (const CheckRow &row : check.rows)
        restored += row.kind == CheckRow::Restored;
    QCOMPARE(restored, 3);
    QTemporaryDir target;
    const recording::BagResult bag = recording::writeBag(recording::planBag(check), target.path());
    QVERIFY2(bag.done, qPrintable(bag.message + QLatin1Char('\n') + bag.detail));
    // Read back through memory or from the disk: the manifest holds either way.
    const Ran verify = handover({QStringLiteral("--verify"), bag.bagPath});
    QVERIFY2(verify.status == 0 || verify.status == 3, qPrintable(verify.out + verify.err));
    QVERIFY2(verify.out.contains(QStringLiteral("сходится с описью")) ||
                 verify.out.contains(QStringLiteral("Копия в порядке")),
             qPrintable(verify.out));
    QFile sheet(bag.bagPath + QLatin1Char('/') + recording::sheetName());
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(sheet.readAll());
    const int heading = text.indexOf(QStringLiteral("Ответы, восстановленные из записи смены"));
    QVERIFY2(heading > 0, qPrintable(text));
    QVERIFY2(text.indexOf(QStringLiteral("-ИЗ-ЗАПИСИ-СМЕНЫ.mp3")) > heading, qPrintable(text));
}

QTEST_GUILESS_MAIN(TestAnswerRestore)
#include "tst_answer_restore.moc"
