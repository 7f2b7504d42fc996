// The check of a shift on real files: MP3s made by lame, the report and
// the journal written by the station's own modules. One fault per row of a
// shift, each named on its own row; a clean shift reads OK throughout, and
// the command line's exit status says the same.
#include "handover/shift_builder.h"

#include "handover/bag_export.h"
#include "handover/shift_check.h"
#include "support/voice_fixture.h"
#include "records/journal_hold.h"
#include "records/shift_journal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using recording::CheckRow;

class TestShiftCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanShiftIsAllOk();
    void eachFaultOnItsRow_data();
    void eachFaultOnItsRow();
    void silenceByClockAndByFile();
    void noticedStretchesToListenTo();
    void journalWrittenByHand();
    void commandLineStatus_data();
    void commandLineStatus();
    void recordingShiftIsNotHandedOver();
    void othersFilesAreNotSwept();
    void speechInAnswers_data();
    void speechInAnswers();
    void journalLockDecides_data();
    void journalLockDecides();

private:
    QTemporaryDir m_cleanHome, m_faultyHome;
    QTemporaryDir m_sounds; // the speech and noise the rows record, made once each
    QString m_cleanReport, m_faultyReport;
    QHash<QString, QString> m_fileOf; // fault -> file relative to ТАЛВО
    recording::ShiftCheck m_faulty;
};

namespace {

void flipByte(const QString &path, qint64 at)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(at));
    char c = 0;
    QVERIFY(f.getChar(&c));
    QVERIFY(f.seek(at));
    QVERIFY(f.putChar(char(c ^ 0x01)));
}

const CheckRow *rowFor(const recording::ShiftCheck &check, const QString &file, const QString &line)
{
    for (const CheckRow &row : check.rows)
        if ((!file.isEmpty() && row.file == file) ||
            (!line.isEmpty() && row.reportLine.contains(line)))
            return &row;
    return nullptr;
}

// The journal says the answer in `file` lies at `claimed` instead: a later
// "end" for the same line, as a hand-edited journal could have it.
void claimElsewhere(const QString &journal, const QString &file, const QString &claimed)
{
    const recording::JournalReading reading = recording::readJournal(journal);
    for (recording::JournalRecord r : reading.records)
        if (r.event == recording::JournalRecord::Event::End && r.file == file) {
            r.file = claimed;
            QVERIFY(recording::appendJournalRecord(journal, r));
            return;
        }
    QFAIL("no end record for the file");
}

} // namespace

void TestShiftCheck::initTestCase()
{
    {
        testsupport::ShiftBuilder clean(m_cleanHome.path(), QStringLiteral("1"),
                                        QStringLiteral("2"), QStringLiteral("14"));
        clean.addAnswer(QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), 5);
        clean.addAnswer(QStringLiteral("9 Б"), QStringLiteral("Сидорова Анна"), 6, false, true);
        QVERIFY(clean.finish(8));
        m_cleanReport = clean.reportPath();
    }

    testsupport::ShiftBuilder shift(m_faultyHome.path(), QStringLiteral("2"), QStringLiteral("1"),
                                    QStringLiteral("14"));
    const QString folder = shift.recordingsFolder();
    m_fileOf[QStringLiteral("clean")] =
        shift.addAnswer(QStringLiteral("9 А"), QStringLiteral("Чистый Ответ"), 5);
    m_fileOf[QStringLiteral("missing")] =
        shift.addAnswer(QStringLiteral("9 А"), QStringLiteral("Пропавший Файл"), 5);
    m_fileOf[QStringLiteral("changed")] =
        shift.addAnswer(QStringLiteral("9 А"), QStringLiteral("Изменённый Байт"), 5);
    m_fileOf[QStringLiteral("truncated")] =
        shift.addAnswer(QStringLiteral("9 Б"), QStringLiteral("Обрезанный Файл"), 8);
    m_fileOf[QStringLiteral("silent")] =
        shift.addAnswer(QStringLiteral("9 Б"), QStringLiteral("Тихий Ответ"), 20, true);
    m_fileOf[QStringLiteral("timed out")] =
        shift.addAnswer(QStringLiteral("9 Б"), QStringLiteral("Долгий Ответ"), 5, false, true);
    shift.addBareLine(QStringLiteral("9 Б"), QStringLiteral("Строка Без Файла"), 5);
    m_fileOf[QStringLiteral("unfinished")] =
        shift.addUnfinished(QStringLiteral("9 Б"), QStringLiteral("Прерванный Ответ"), 5);
    // An answer recorded during the shift whose line never made it into
    // the report.
    const QString extra = QStringLiteral("9_А/Без_Строки-11-00-00.mp3");
    QVERIFY(testsupport::writeMp3(folder + extra, 5));
    m_fileOf[QStringLiteral("extra")] = extra;
    // A file of another day in the same class folder is none of this shift's.
    const QString older = folder + QStringLiteral("9_А/Прошлая_Смена-09-00-00.mp3");
    QVERIFY(testsupport::writeMp3(older, 2));
    struct utimbuf lastYear {
    };
    lastYear.actime = lastYear.modtime = time(nullptr) - 365 * 86400;
    QCOMPARE(::utime(QFile::encodeName(older).constData(), &lastYear), 0);
    // Paths the journal gives that lead out of ТАЛВО, or nowhere, and a
    // class folder that is a link to another folder.
    const QString outside = shift.addAnswer(QStringLiteral("9 В"), QStringLiteral("Чужой Путь"), 5);
    claimElsewhere(shift.journalPath(), outside, QStringLiteral("9_В/../../../../etc/passwd"));
    const QString nameless =
        shift.addAnswer(QStringLiteral("9 В"), QStringLiteral("Пустой Путь"), 5);
    claimElsewhere(shift.journalPath(), nameless, QString());
    QVERIFY(QFile::remove(folder + nameless));
    m_fileOf[QStringLiteral("linked folder")] =
        shift.addAnswer(QStringLiteral("10 Г"), QStringLiteral("Ссылка Папка"), 5);
    QVERIFY(QDir().rename(folder + QStringLiteral("10_Г"),
                          m_faultyHome.path() + QStringLiteral("/elsewhere")));
    QVERIFY(QFile::link(m_faultyHome.path() + QStringLiteral("/elsewhere"),
                        folder + QStringLiteral("10_Г")));
    QVERIFY(shift.finish(10));
    QVERIFY(shift.ok());
    m_faultyReport = shift.reportPath();

    // Files in the same class folder within the shift's span that are not
    // the shift's: the next shift's answer, which its journal and report
    // name, and a file some process is still writing.
    testsupport::ShiftBuilder next(m_faultyHome.path(), QStringLiteral("3"), QStringLiteral("1"),
                                   QStringLiteral("14"));
    m_fileOf[QStringLiteral("next shift")] =
        next.addAnswer(QStringLiteral("9 А"), QStringLiteral("Следующая Смена"), 5);
    m_fileOf[QStringLiteral("being written")] = QStringLiteral("9_А/Пишется-11-30-00.mp3");
    QVERIFY(testsupport::writeMp3(folder + m_fileOf[QStringLiteral("being written")], 2));
    QFile writing(folder + m_fileOf[QStringLiteral("being written")]);
    QVERIFY(writing.open(QIODevice::WriteOnly | QIODevice::Append));

    // The faults, each on a file of its own.
    QVERIFY(QFile::remove(folder + m_fileOf[QStringLiteral("missing")]));
    const QString changed = folder + m_fileOf[QStringLiteral("changed")];
    flipByte(changed, QFileInfo(changed).size() / 2);
    QFile truncated(folder + m_fileOf[QStringLiteral("truncated")]);
    QVERIFY(truncated.resize(truncated.size() / 2));

    m_faulty = recording::checkShift(m_faultyReport);
    writing.close();
}

void TestShiftCheck::cleanShiftIsAllOk()
{
    const recording::ShiftCheck check = recording::checkShift(m_cleanReport);
    QCOMPARE(check.rows.size(), 3); // the shift and two answers
    for (const CheckRow &row : check.rows) {
        QVERIFY2(row.ok(), qPrintable(row.file + QStringLiteral(": ") + recording::verdict(row)));
        QVERIFY(!row.sha256.isEmpty());
        QCOMPARE(row.sha256, row.journalSha256);
        QVERIFY2(std::abs(row.decodedSeconds - row.expectedSeconds) < 0.5, qPrintable(row.file));
    }
    QVERIFY(check.allOk());
    // The time-out is told, and is no fault.
    QVERIFY(check.rows[2].notes.contains(QStringLiteral("время ответа истекло")));
}

void TestShiftCheck::eachFaultOnItsRow_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("line");      // a piece of the report line, for a line with no file
    QTest::addColumn<QStringList>("named"); // what the row's verdict must say
    QTest::newRow("clean") << "clean"
                           << "" << QStringList();
    QTest::newRow("timed out, no fault") << "timed out"
                                         << "" << QStringList();
    QTest::newRow("missing file") << "missing"
                                  << "" << QStringList{QStringLiteral("файла записи нет")};
    QTest::newRow("one byte changed") << "changed"
                                      << "" << QStringList{QStringLiteral("изменён после записи")};
    QTest::newRow("truncated") << "truncated"
                               << ""
                               << QStringList{
                                      QStringLiteral("запись длится 00:04, а по отчёту 00:08"),
                                      QStringLiteral("изменён после записи")};
    QTest::newRow("silent") << "silent"
                            << "" << QStringList{QStringLiteral("в записи нет звука")};
    QTest::newRow("extra file") << "extra"
                                << ""
                                << QStringList{
                                       QStringLiteral("файл есть, а строки в отчёте о нём нет")};
    QTest::newRow("begun, never saved")
        << "unfinished"
        << "" << QStringList{QStringLiteral("запись прервана сбоем и не восстановлена")};
    QTest::newRow("journal path out of the folder")
        << ""
        << "Чужой Путь"
        << QStringList{QStringLiteral(
               "в журнале путь к файлу не из этой смены: 9_В/../../../../etc/passwd")};
    QTest::newRow("journal record without a file")
        << ""
        << "Пустой Путь" << QStringList{QStringLiteral("в журнале у записи нет имени файла")};
    QTest::newRow("class folder is a link")
        << "linked folder"
        << ""
        << QStringList{QStringLiteral("папка класса — ссылка на другую папку: записи в ней "
                                      "не читаются и не копируются")};
    QTest::newRow("line without file")
        << ""
        << "Строка Без Файла"
        << QStringList{QStringLiteral("файла записи нет"),
                       QStringLiteral("в журнале смены нет записи об этом файле")};
}

void TestShiftCheck::eachFaultOnItsRow()
{
    QFETCH(QString, fault);
    QFETCH(QString, line);
    QFETCH(QStringList, named);
    const CheckRow *row = rowFor(m_faulty, m_fileOf.value(fault), line);
    QVERIFY(row);
    for (const QString &problem : named)
        QVERIFY2(row->problems.contains(problem), qPrintable(recording::verdict(*row)));
    QCOMPARE(row->problems.size(), named.size());
    if (named.isEmpty())
        QCOMPARE(recording::verdict(*row), QStringLiteral("OK"));
}

void TestShiftCheck::silenceByClockAndByFile()
{
    // As the station's alarms gave it, and as a player shows it.
    const CheckRow *row = rowFor(m_faulty, m_fileOf.value(QStringLiteral("silent")), QString());
    QVERIFY(row);
    const auto m = QRegularExpression(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d)–\\d\\d:\\d\\d:\\d\\d "
                                                     "\\(00:00–00:2\\d от начала файла\\)$"))
                       .match(row->silences);
    QVERIFY2(m.hasMatch(), qPrintable(row->silences));
    QCOMPARE(m.captured(1), row->clockStart.toString(QStringLiteral("HH:mm:ss")));
    QVERIFY(row->clockStart.isValid());
    QCOMPARE(row->listenFrom, 0.0);
}

void TestShiftCheck::noticedStretchesToListenTo()
{
    // What the station noticed, as a journal written by hand holds it: by
    // the clock only, a mute the journal never saw end, and a stretch of
    // voice while no answer recorded.
    QTemporaryDir home;
    testsupport::ShiftBuilder shift(home.path(), QStringLiteral("4"), QStringLiteral("1"),
                                    QStringLiteral("14"));
    shift.pause(20);
    const QDateTime answerStart = shift.nextStart();
    const QString file = shift.addAnswer(QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), 30);
    QVERIFY(shift.finish(130));
    const auto clock = [](const QDateTime &t) { return t.toString(QStringLiteral("HH:mm:ss")); };
    const QDateTime shiftStart = shift.shiftStart();
    QFile journal(shift.journalPath());
    QVERIFY(journal.open(QIODevice::Append));
    journal.write(
        QStringLiteral(
            "{\"event\":\"input_muted\",\"kind\":\"answer\",\"file\":\"%1\",\"from\":\"%2\","
            "\"input\":\"Микрофон\"}\n"
            "{\"event\":\"capture_ended\",\"kind\":\"answer\",\"file\":\"%1\",\"at\":\"%3\"}\n"
            "{\"event\":\"unrecorded_voice\",\"kind\":\"shift\",\"file\":\"%4.mp3\","
            "\"from\":\"%5\",\"to\":\"%6\"}\n")
            .arg(file, clock(answerStart.addSecs(10)), clock(answerStart.addSecs(25)), shift.stem(),
                 clock(shiftStart.addSecs(80)), clock(shiftStart.addSecs(120)))
            .toUtf8());
    journal.close();

    const recording::ShiftCheck check =
        recording::checkShift(shift.reportPath(), {}, nullptr, recording::CheckDepth::Listing);
    // The answer: no fault, but to be listened to, each stretch by the clock
    // and into its file; the mute runs to the answer's end.
    const CheckRow *answer = rowFor(check, file, QString());
    QVERIFY(answer);
    QCOMPARE(recording::verdict(*answer),
             QStringLiteral("прослушать: микрофон был выключен %1–%2 (00:10–00:30 от начала "
                            "файла); запись остановилась сама %3 (00:25 от начала файла)")
                 .arg(clock(answerStart.addSecs(10)), clock(answerStart.addSecs(30)),
                      clock(answerStart.addSecs(25))));
    // The voice: a row of its own, which the shift's recording can give.
    const QString title = QStringLiteral("голос без записи ответа %1–%2")
                              .arg(clock(shiftStart.addSecs(80)), clock(shiftStart.addSecs(120)));
    const CheckRow *voice = nullptr;
    for (const CheckRow &row : check.rows)
        if (row.kind == CheckRow::UnrecordedVoice)
            voice = &row;
    QVERIFY(voice);
    QVERIFY(voice->restorable);
    QVERIFY2(recording::checkTable(check).contains(title),
             qPrintable(recording::checkTable(check)));
    QVERIFY(check.allOk());
    QCOMPARE(check.toListen(), 2);
    QVERIFY2(
        recording::checkTable(check).trimmed().endsWith(QStringLiteral("надо прослушать: 2 из 3.")),
        qPrintable(recording::checkTable(check).right(300)));
}

void TestShiftCheck::journalWrittenByHand()
{
    // The journal and report written by hand from the README
    // (tests/records/journal-fixture, read key by key in tst_shift_journal),
    // checked as a shift whose recordings are gone but for the first
    // answer's file, which holds 12 bytes that are no MP3. What the check
    // says of each row comes from what those lines say.
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Музыка/ТАЛВО/");
    const QString stem = QStringLiteral("2смена-1поток-14кабинет-15.12.2026-10-00-00");
    const QString fixture = QStringLiteral(STATION_TEST_SOURCE_DIR "/records/journal-fixture/");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("9_А")));
    for (const QString &name : {QStringLiteral("ЖУРНАЛ-") + stem + QStringLiteral(".jsonl"),
                                QStringLiteral("ОТЧЕТ-") + stem + QStringLiteral(".txt")})
        QVERIFY(QFile::copy(fixture + name, folder + name));
    const QString answer1 = QStringLiteral("9_А/Петров_Пётр-10-02-07.mp3");
    QFile bytes(folder + answer1);
    QVERIFY(bytes.open(QIODevice::WriteOnly) && bytes.write("no MP3 here\n") == 12);
    bytes.close();

    const recording::ShiftCheck check =
        recording::checkShift(folder + QStringLiteral("ОТЧЕТ-") + stem + QStringLiteral(".txt"));
    const QString table = recording::checkTable(check);
    QCOMPARE(check.shiftStartedAt(), QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)));
    QCOMPARE(check.rows.size(), 5);
    const auto rowOf = [&](CheckRow::Kind kind, const QString &file) -> const CheckRow * {
        for (const CheckRow &row : check.rows)
            if (row.kind == kind && row.file == file)
                return &row;
        return nullptr;
    };
    const auto at = [](int h, int m, int s) { return QDateTime(QDate(2026, 12, 15), QTime(h, m, s)); };

    // The shift: its hash and duration from its "end", the stall by the
    // clock and from the recording's start.
    const CheckRow *shift = rowOf(CheckRow::Shift, stem + QStringLiteral(".mp3"));
    QVERIFY2(shift, qPrintable(table));
    QCOMPARE(shift->journalSha256, QStringLiteral("5d41402abc4b2a76b9719d911017c592") +
                                       QString(32, QLatin1Char('a')));
    QCOMPARE(shift->expectedSeconds, 3600);
    QCOMPARE(shift->listenTo, QStringList{QStringLiteral(
                                  "окно станции не отвечало 10:50:00–10:50:03 (50:00–50:03 от "
                                  "начала файла)")});

    // The first answer: its time, its hash (which the 12 bytes have, so it
    // is not "changed"), its speech, and each stretch noticed, by the clock
    // and by its milliseconds into the file.
    const CheckRow *first = rowOf(CheckRow::Answer, answer1);
    QVERIFY2(first, qPrintable(table));
    QCOMPARE(first->number, 1);
    QCOMPARE(first->spanFrom, at(10, 2, 7));
    QCOMPARE(first->spanTo, at(10, 14, 31));
    QCOMPARE(first->expectedSeconds, 744);
    QCOMPARE(first->journalSha256,
             QStringLiteral("93ccda85f84449b64150c0da7e8dfd4ec82a2e0b99076e948a45d22631a88f58"));
    QCOMPARE(first->sha256, first->journalSha256);
    QCOMPARE(first->problems,
             QStringList{QStringLiteral("файл не читается как MP3: он повреждён")});
    QVERIFY2(first->notes.contains(QStringLiteral("речь 11:40 из 12:24, на 24 дБ громче фона")),
             qPrintable(first->notes.join(QStringLiteral("; "))));
    QCOMPARE(first->listenTo,
             (QStringList{
                 QStringLiteral("микрофон был выключен 10:02:54–10:03:07 (00:47–01:00 от начала "
                                "файла)"),
                 QStringLiteral("запись шла с другого устройства, а не с микрофона (Веб-камера "
                                "C270) 10:05:00–10:05:40 (02:53–03:33 от начала файла)"),
                 QStringLiteral("в записи была тишина 10:07:07–10:07:29 (05:00–05:23 от начала "
                                "файла)"),
                 QStringLiteral("запись оборвалась при остановке: программа записи не закончила "
                                "файл вовремя 10:14:36 (12:29 от начала файла)")}));

    // The second: recovered, gone, restored; every stretch noticed.
    const QString answer2 = QStringLiteral("10_Б/Сидорова_Анна-10-20-00-ОВЗ.mp3");
    const QString restored = QStringLiteral("10_Б/Сидорова_Анна-10-20-00-ОВЗ-ИЗ-ЗАПИСИ-СМЕНЫ.mp3");
    const CheckRow *second = rowOf(CheckRow::Answer, answer2);
    QVERIFY2(second, qPrintable(table));
    QCOMPARE(second->spanFrom, at(10, 20, 0));
    QCOMPARE(second->spanTo, at(10, 35, 0));
    QVERIFY(second->journalSha256.isEmpty());
    QVERIFY(second->notes.contains(QStringLiteral("восстановлена после сбоя")));
    QCOMPARE(second->restoredFile, restored);
    QCOMPARE(second->listenTo.size(), 6);
    for (const QString &stretch :
         {QStringLiteral("10:21:00–10:21:30 (01:00–01:30 от начала файла)"),
          QStringLiteral("10:22:00–10:22:10 (02:00–02:10 от начала файла)"),
          QStringLiteral("10:23:00–10:23:05 (03:00–03:05 от начала файла)"),
          QStringLiteral("10:24:00–10:24:02 (04:00–04:02 от начала файла)"),
          QStringLiteral("10:25:00–10:27:00 (05:00–07:00 от начала файла)"),
          QStringLiteral("10:34:00 (14:00 от начала файла)")})
        QVERIFY2(second->listenTo.filter(stretch).size() == 1,
                 qPrintable(stretch + QLatin1Char('\n') + second->listenTo.join(QLatin1Char('\n'))));

    // The restored file and the voice cut: their hashes, their lengths
    // from the stretch cut, and where in the shift's recording it lay.
    const CheckRow *cut = rowOf(CheckRow::Restored, restored);
    QVERIFY2(cut, qPrintable(table));
    QCOMPARE(cut->journalSha256, QStringLiteral("0123456789abcdef").repeated(4));
    QCOMPARE(cut->expectedSeconds, 910);
    const auto cutFrom = [](const CheckRow &row, const QString &span) {
        return row.notes.contains(
            QStringLiteral("вырезан из записи смены без перекодирования: %1 от её начала").arg(span));
    };
    QVERIFY2(cutFrom(*cut, QStringLiteral("19:55–35:05")), qPrintable(cut->notes.join(QLatin1Char(';'))));
    const CheckRow *voice =
        rowOf(CheckRow::UnrecordedVoice, QStringLiteral("ГОЛОС-БЕЗ-ЗАПИСИ-ОТВЕТА-10-40-00.mp3"));
    QVERIFY2(voice, qPrintable(table));
    QCOMPARE(voice->journalSha256, QStringLiteral("fedcba9876543210").repeated(4));
    QCOMPARE(voice->expectedSeconds, 140);
    QVERIFY2(cutFrom(*voice, QStringLiteral("39:55–42:15")),
             qPrintable(voice->notes.join(QLatin1Char(';'))));
    QCOMPARE(voice->listenTo,
             QStringList{QStringLiteral("в комнате звучала речь, а запись ответа не шла "
                                        "10:40:00–10:42:10 (40:00–42:10 от начала записи смены)")});
    QVERIFY2(table.contains(QStringLiteral("голос без записи ответа 10:40:00–10:42:10")),
             qPrintable(table));
}

void TestShiftCheck::commandLineStatus_data()
{
    QTest::addColumn<bool>("clean");
    QTest::newRow("clean shift") << true;
    QTest::newRow("faulty shift") << false;
}

void TestShiftCheck::commandLineStatus()
{
    QFETCH(bool, clean);
    QProcess p;
    p.start(QStringLiteral(HANDOVER_PROGRAM),
            {QStringLiteral("--check"), clean ? m_cleanReport : m_faultyReport});
    QVERIFY(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(p.exitCode(), clean ? 0 : 1);
    // A header, then one line per row, then the summary.
    const recording::ShiftCheck check =
        recording::checkShift(clean ? m_cleanReport : m_faultyReport);
    QCOMPARE(out.trimmed().split(QLatin1Char('\n')).size(), check.rows.size() + 2);
    if (!clean)
        QVERIFY(out.contains(QStringLiteral("изменён после записи")));
}

void TestShiftCheck::recordingShiftIsNotHandedOver()
{
    // Nothing of the faulty shift that leads out of ТАЛВО or through a link
    // goes into a copy.
    for (const recording::BagFile &f : recording::planBag(m_faulty).files)
        QVERIFY2(!f.source.contains(QStringLiteral("..")) &&
                     !f.source.startsWith(QStringLiteral("10_Г")),
                 qPrintable(f.source));

    // The faulty shift has an answer begun and never ended. With a station
    // running on its home (holding the lock the station holds) the shift is
    // still being recorded: refused, and nothing written.
    const int home = ::open(QFile::encodeName(m_faultyHome.path()).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(home >= 0);
    QCOMPARE(::flock(home, LOCK_EX), 0);
    QTemporaryDir target;
    QProcess p;
    p.start(QStringLiteral(HANDOVER_PROGRAM),
            {QStringLiteral("--export"), m_faultyReport, target.path()});
    QVERIFY(p.waitForFinished(120000));
    const recording::ShiftCheck running = recording::checkShift(m_faultyReport);
    ::close(home);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("Смена ещё записывается")), qPrintable(err));
    QCOMPARE(QDir(target.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QVERIFY(running.stillRecording);
    const CheckRow *row = rowFor(running, m_fileOf.value(QStringLiteral("unfinished")), QString());
    QVERIFY(row);
    QVERIFY2(row->problems.contains(
                 QStringLiteral("запись ещё идёт: станция открыта, смена не закончена")),
             qPrintable(recording::verdict(*row)));
    // No station: the same answer was cut off by a crash.
    QVERIFY(!recording::checkShift(m_faultyReport).stillRecording);
}

void TestShiftCheck::othersFilesAreNotSwept()
{
    for (const char *other : {"next shift", "being written"}) {
        const QString file = m_fileOf.value(QString::fromLatin1(other));
        QVERIFY(!file.isEmpty());
        QVERIFY2(!rowFor(m_faulty, file, QString()), qPrintable(file));
    }
    // The same sweep still finds the answer whose line is missing.
    QVERIFY(rowFor(m_faulty, m_fileOf.value(QStringLiteral("extra")), QString()));
}

void TestShiftCheck::speechInAnswers_data()
{
    QTest::addColumn<QString>("sound");
    // The speech figures the journal gives; -1: none, as a journal written
    // before the station measured speech, so the check listens to the file.
    QTest::addColumn<int>("journalSpeechMs");
    QTest::addColumn<double>("journalDb");
    QTest::addColumn<QString>("note");     // the start of the row's speech note
    QTest::addColumn<QStringList>("named"); // its problems
    const QString almostNone = QStringLiteral("в записи почти нет речи");
    const QString drowned = QStringLiteral("речь тонет в шуме");
    QTest::newRow("speech, heard in the file")
        << "speech" << -1 << 0.0 << QStringLiteral("речь 00:4") << QStringList();
    QTest::newRow("hum, heard in the file")
        << "hum" << -1 << 0.0 << QStringLiteral("речь 00:00 из 01:10") << QStringList{almostNone};
    QTest::newRow("speech under louder noise, heard in the file")
        << "speech-drowned" << -1 << 0.0 << QStringLiteral("речь ") << QStringList{drowned};
    // The journal's figures stand for the file: these files say otherwise.
    QTest::newRow("journal: almost none")
        << "speech" << 5000 << 30.0 << QStringLiteral("речь 00:05 из 01:10, на 30 дБ громче фона")
        << QStringList{almostNone};
    QTest::newRow("journal: drowned")
        << "speech" << 40000 << 4.4 << QStringLiteral("речь 00:40 из 01:10, на 4 дБ громче фона")
        << QStringList{drowned};
    QTest::newRow("journal: clear speech")
        << "hum" << 50000 << 20.0 << QStringLiteral("речь 00:50 из 01:10, на 20 дБ громче фона")
        << QStringList();
}

void TestShiftCheck::speechInAnswers()
{
    QFETCH(QString, sound);
    QFETCH(int, journalSpeechMs);
    QFETCH(double, journalDb);
    QFETCH(QString, note);
    QFETCH(QStringList, named);
    constexpr int kSeconds = 70; // longer than the minute from which speech is judged
    const QString wav = testsupport::voiceFixture(m_sounds.path(), sound, kSeconds);
    QVERIFY2(!wav.isEmpty(), "the sound could not be made");

    QTemporaryDir home;
    testsupport::ShiftBuilder shift(home.path(), QStringLiteral("3"), QStringLiteral("1"),
                                    QStringLiteral("14"));
    const QString file = shift.addSpokenAnswer(QStringLiteral("9 А"), QStringLiteral("Голос Ответа"),
                                               wav, kSeconds, journalSpeechMs, journalDb);
    QVERIFY(shift.finish(5));
    QVERIFY(shift.ok());
    const recording::ShiftCheck check = recording::checkShift(shift.reportPath());
    const CheckRow *row = rowFor(check, file, QString());
    QVERIFY(row);
    const QStringList said = row->notes.filter(QStringLiteral("речь "));
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].startsWith(note), qPrintable(said[0]));
    if (journalSpeechMs < 0 && sound != QLatin1String("hum"))
        QVERIFY2(said[0].contains(QStringLiteral(" дБ громче фона")), qPrintable(said[0]));
    QCOMPARE(row->problems, named);
    // The hand-over sheet says the same under the file.
    const QString sheet =
        recording::handoverSheet(recording::planBag(check), home.path(), recording::MediumAccess(),
                                 QString(64, QLatin1Char('a')));
    QVERIFY2(sheet.contains(QStringLiteral("   отметки: ") + said[0]), qPrintable(sheet));
}

// Who says the shift is being recorded: the lock on its journal, by
// whichever path; the home folder's lock only for a journal of an older
// station, which locked nothing else.
void TestShiftCheck::journalLockDecides_data()
{
    QTest::addColumn<bool>("marked");      // the shift's "begin" says its journal is locked
    QTest::addColumn<bool>("journalLock"); // a station holds that lock now
    QTest::addColumn<bool>("homeLock");    // a station holds its lock on the home
    QTest::addColumn<bool>("recording");
    QTest::newRow("recording") << true << true << false << true;
    QTest::newRow("recording, begin not yet written") << false << true << false << true;
    QTest::newRow("crashed, a station open again") << true << false << true << false;
    QTest::newRow("older station recording") << false << false << true << true;
    QTest::newRow("older station crashed") << false << false << false << false;
}

void TestShiftCheck::journalLockDecides()
{
    QFETCH(bool, marked);
    QFETCH(bool, journalLock);
    QFETCH(bool, homeLock);
    QFETCH(bool, recording);
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Музыка/ТАЛВО/");
    QVERIFY(QDir().mkpath(folder));
    const QString stem = QStringLiteral("2смена-1поток-14кабинет-5.3.2024-09-07-03");
    const QString report = folder + QStringLiteral("ОТЧЕТ-") + stem + QStringLiteral(".txt");
    QFile empty(report);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    const QString journal = recording::journalPathForReport(report);
    recording::JournalRecord begin;
    begin.kind = recording::JournalRecord::Kind::Shift;
    begin.date = QStringLiteral("2024-03-05");
    begin.start = QStringLiteral("09:07:03");
    begin.file = stem + QStringLiteral(".mp3");
    begin.journalLocked = marked;
    QVERIFY(recording::appendJournalRecord(journal, begin));

    const int journalFd = ::open(QFile::encodeName(journal).constData(), O_WRONLY | O_CLOEXEC);
    QVERIFY(journalFd >= 0);
    std::unique_ptr<recording::JournalHold> hold;
    if (journalLock) {
        hold = std::make_unique<recording::JournalHold>(journalFd);
        QVERIFY(hold->held());
    }
    ::close(journalFd); // the hold has a descriptor of its own
    const int homeFd = ::open(QFile::encodeName(home.path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(homeFd >= 0);
    if (homeLock)
        QCOMPARE(::flock(homeFd, LOCK_EX), 0);
    const bool found = recording::checkShift(report).stillRecording;
    ::close(homeFd);
    QCOMPARE(found, recording);
    QCOMPARE(recording::readJournalEnds(journal).shiftBegin.journalLocked, marked);
    hold.reset();
    QCOMPARE(recording::journalLock(journal), recording::JournalLock::Free);
}

QTEST_GUILESS_MAIN(TestShiftCheck)
#include "tst_shift_check.moc"
