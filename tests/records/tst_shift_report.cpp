/*
 * Checks that an answer record can be turned into one line of a text report, read back, matched to
 * its record and appended to a file on disk. Qt Test pairs a slot with the one of the same name
 * ending in _data and runs it once per row of that table. The tests of line text touch no files,
 * while the append tests work in fresh temporary folders and read the file back. Before any test
 * runs, main stores in g_canMount whether mounting is possible, which decides if the full disk
 * test runs or is skipped.
 */
#include "records/shift_report.h"
#include "support/private_mounts.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

using namespace recording;
using namespace testsupport;

// Test columns hold their values in QVariant, so this type must be known to the meta-type system
// before addColumn and QFETCH use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(recording::AnswerRecord)

namespace {
// Set by main: the test runs in a mount namespace of its own and may mount.
bool g_canMount = false;
} // namespace

class TestShiftReport : public QObject
{
    Q_OBJECT

private slots:
    void reportLine_data();
    void reportLine();
    void anotherAnswersLine_data();
    void anotherAnswersLine();
    void appendWritesWholeLinesInOrder();
    void appendCreatesMissingReport();
    void appendAfterACrashCutTheLastLine_data();
    void appendAfterACrashCutTheLastLine();
    void appendToUnwritablePlaceFails();
    void appendNeverFollowsALink_data();
    void appendNeverFollowsALink();
    void appendOnAFullDisk();
};

// The times are fixed in reportLine(), so the rows share them: from 10:15:00 to 10:27:41 is 12:41.
void TestShiftReport::reportLine_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QString>("line");
    QTest::newRow("third answer")
        << 3 << "Иванов Иван" << "9 Б" << false
        << "3) Иванов Иван - 9 Б класс - Начало: 10:15:00 - Окончание: 10:27:41 - "
           "Длительность: 12:41 - Обучающийся без ОВЗ";
    // Typed blanks add to those of the format: one after the bracket plus two typed gives three
    // before the name. Trimming either field would fail this row.
    QTest::newRow("extended, blanks kept")
        << 12 << "  Петров  Пётр " << " 11А" << true
        << "12)   Петров  Пётр  -  11А класс - Начало: 10:15:00 - Окончание: 10:27:41 - "
           "Длительность: 12:41 - Обучающийся с ОВЗ";
    // The \\n here is a backslash and a letter n, not a line break, so it has to stay as it is.
    QTest::newRow("quotes, dollar, backslash as typed")
        << 1 << "O'Brien \"Jr\" $(rm -rf ~) `id` \\n %s" << "9/А" << false
        << "1) O'Brien \"Jr\" $(rm -rf ~) `id` \\n %s - 9/А класс - Начало: 10:15:00 - "
           "Окончание: 10:27:41 - Длительность: 12:41 - Обучающийся без ОВЗ";
    // Each break character becomes a blank of its own: \r\n gives two, and the separator's blank
    // makes three before the dash.
    QTest::newRow("pasted line breaks become blanks")
        << 2 << "Анна\nМария\r\n" << "5\rА" << false
        << "2) Анна Мария   - 5 А класс - Начало: 10:15:00 - Окончание: 10:27:41 - "
           "Длительность: 12:41 - Обучающийся без ОВЗ";
}

void TestShiftReport::reportLine()
{
    QFETCH(int, number);
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(bool, extended);
    QFETCH(QString, line);
    const AnswerRecord answer{number, name,     className, QStringLiteral("10:15:00"),
                              QStringLiteral("10:27:41"), QStringLiteral("12:41"), extended};
    QCOMPARE(recording::reportLine(answer), line);
    // Read back by the report's own reader, and found again as this
    // answer's line, line breaks and all.
    AnswerRecord read;
    QVERIFY(readReportLine(line, &read));
    // Name and class are not compared directly, since the last row's line holds blanks where its
    // record has breaks. isLineOf() below covers both.
    QCOMPARE(read.number, number);
    QCOMPARE(read.start, answer.start);
    QCOMPARE(read.stop, answer.stop);
    QCOMPARE(read.duration, answer.duration);
    QCOMPARE(read.extended, extended);
    QVERIFY(isLineOf(line, answer));
}

// Each row differs from the matching record in one field only, so other is reset to mine before
// each change. This record must stay equal to the one in anotherAnswersLine().
void TestShiftReport::anotherAnswersLine_data()
{
    QTest::addColumn<AnswerRecord>("other");
    const AnswerRecord mine{2, QStringLiteral("Анна\nМария"), QStringLiteral("5 А"),
                            QStringLiteral("10:15:00"), QString(), QString(), false};
    AnswerRecord other = mine;
    other.number = 3;
    QTest::newRow("another number") << other;
    other = mine;
    other.name = QStringLiteral("Анна Марина");
    QTest::newRow("another name") << other;
    other = mine;
    other.className = QStringLiteral("5 Б");
    QTest::newRow("another class") << other;
    other = mine;
    other.start = QStringLiteral("10:15:01");
    QTest::newRow("another start") << other;
    other = mine;
    other.extended = true;
    QTest::newRow("another time class") << other;
}

void TestShiftReport::anotherAnswersLine()
{
    QFETCH(AnswerRecord, other);
    const QString line = QStringLiteral("2) Анна Мария - 5 А класс - Начало: 10:15:00 - "
                                        "Окончание: 10:27:41 - Длительность: 12:41 - "
                                        "Обучающийся без ОВЗ");
    // Stop and duration are empty although the line has both: a record without its end must still
    // find its line.
    const AnswerRecord mine{2, QStringLiteral("Анна\nМария"), QStringLiteral("5 А"),
                            QStringLiteral("10:15:00"), QString(), QString(), false};
    // Shows that the unchanged record matches, so a refusal below comes from the one changed
    // field.
    QVERIFY(isLineOf(line, mine));
    QVERIFY(!isLineOf(line, other));
    // A line that ends after the class is no match either, even in the rows where number, name and
    // class all agree.
    QVERIFY(!isLineOf(QStringLiteral("2) Анна Мария - 5 А класс"), other));
}

void TestShiftReport::appendWritesWholeLinesInOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    const QStringList lines{QStringLiteral("1) Иванов Иван - 9 Б класс"),
                            QStringLiteral("2) \"$HOME\" \\ - 9 класс"),
                            QStringLiteral("3) Ж")};
    for (const QString &line : lines) {
        QVERIFY(appendReportLine(path, line));
        // On disk at once, not when some buffer is flushed later.
        QVERIFY(readText(path).endsWith(line + QLatin1Char('\n')));
    }
    // Comparing raw bytes also pins down the UTF-8 encoding and the single line feed after each
    // line.
    QFile raw(path);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QCOMPARE(raw.readAll(), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

void TestShiftReport::appendCreatesMissingReport()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone.txt"));
    // The temporary folder starts empty, so the append has to create the file, with no blank line
    // at its start.
    QVERIFY(appendReportLine(path, QStringLiteral("1) x")));
    QCOMPARE(readText(path), QStringLiteral("1) x\n"));
}

void TestShiftReport::appendAfterACrashCutTheLastLine_data()
{
    QTest::addColumn<QByteArray>("before"); // the report as a crash left it
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("whole last line: bytes as ever")
        << QByteArray("1) Иванов\n") << QByteArray("1) Иванов\n2) Ж\n");
    // Without the added line feed the two records would run together as "1) Иван2) Ж".
    QTest::newRow("last line cut off: ended first")
        << QByteArray("1) Иван") << QByteArray("1) Иван\n2) Ж\n");
    // There is no last byte to look at here, and no line feed may be put in front.
    QTest::newRow("empty report") << QByteArray() << QByteArray("2) Ж\n");
}

void TestShiftReport::appendAfterACrashCutTheLastLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ОТЧЕТ-1.txt"));
    QFile report(path);
    QVERIFY(report.open(QIODevice::WriteOnly));
    QCOMPARE(report.write(before), qint64(before.size()));
    // QFile buffers its writes, so the file is closed to get the bytes to disk before the append
    // looks at them.
    report.close();
    QVERIFY(appendReportLine(path, QStringLiteral("2) Ж")));
    QVERIFY(report.open(QIODevice::ReadOnly));
    QCOMPARE(report.readAll(), after);
}

void TestShiftReport::appendToUnwritablePlaceFails()
{
    QTemporaryDir dir;
    // A missing file is created, but a missing folder makes the append return false.
    QVERIFY(!appendReportLine(dir.filePath(QStringLiteral("missing/folder/r.txt")),
                              QStringLiteral("1) x")));
}

void TestShiftReport::appendNeverFollowsALink_data()
{
    QTest::addColumn<bool>("live");
    // Following this link would create the target; following a live one would change a file that
    // exists.
    QTest::newRow("dangling") << false;
    QTest::newRow("live") << true;
}

void TestShiftReport::appendNeverFollowsALink()
{
    QFETCH(bool, live);
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("target.txt"));
    if (live) {
        // The inner scope closes the file, so its text is written out before the append runs.
        QFile keep(target);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("keep\n");
    }
    const QString report = dir.filePath(QStringLiteral("ОТЧЕТ-1.txt"));
    QVERIFY(QFile::link(target, report));
    QVERIFY(!appendReportLine(report, QStringLiteral("1) x")));
    // A refusal alone is not enough: a dangling target must still be missing, and a live one still
    // there.
    QCOMPARE(QFileInfo::exists(target), live);
    if (live)
        QCOMPARE(readText(target), QStringLiteral("keep\n"));
    // Nor through a planted link in place of the report's folder: one to a
    // folder anyone may write, like /tmp. (The user's own link there is
    // followed: see the disk layout's test.)
    QCOMPARE(::chmod(QFile::encodeName(outside.path()).constData(), 0777), 0);
    const QString linkedFolder = dir.filePath(QStringLiteral("ТАЛВО"));
    QVERIFY(QFile::link(outside.path(), linkedFolder));
    QVERIFY(!appendReportLine(linkedFolder + QStringLiteral("/ОТЧЕТ-2.txt"), QStringLiteral("1) x")));
    QVERIFY(!QFileInfo::exists(outside.filePath(QStringLiteral("ОТЧЕТ-2.txt"))));
}

void TestShiftReport::appendOnAFullDisk()
{
    if (!g_canMount)
        QSKIP("needs root for a private mount namespace");
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed before the folder it is mounted on.
    Tmpfs disk(dir.path(), "size=64k");
    QVERIFY(disk.mounted());
    const QString report = dir.filePath(QStringLiteral("ОТЧЕТ-1.txt"));

    // One whole line that leaves a few bytes free in the file's last block,
    // then the rest of the disk filled: the next line fits only in part,
    // and is cut inside a two-byte Cyrillic letter.
    const QString first = QStringLiteral("1) ") + QString(4096 - 3 - 1 - 4, QLatin1Char('a'));
    QVERIFY(appendReportLine(report, first));
    QCOMPARE(QFileInfo(report).size(), 4096 - 4);
    QFile filler(dir.filePath(QStringLiteral("filler")));
    // Unbuffered, so that write() itself reports the full disk instead of taking bytes into memory
    // and failing later.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    // Ends on a short write as well as on an error.
    while (filler.write(block) == block.size()) {
    }
    // A removed file keeps its blocks while it is open, so without this the removal below would
    // free no room.
    filler.close();

    const QString second = QStringLiteral("2) Иванов Иван - 9 Б класс");
    QVERIFY(!appendReportLine(report, second));
    // The failed append must leave no part of its line behind, so the report is again just the
    // first line.
    QCOMPARE(readText(report), first + QLatin1Char('\n'));

    // Room again: the next line follows the first, whole and exact.
    QVERIFY(QFile::remove(filler.fileName()));
    QVERIFY(appendReportLine(report, second));
    QFile raw(report);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QCOMPARE(raw.readAll(), (first + QLatin1Char('\n') + second + QLatin1Char('\n')).toUtf8());
}

int main(int argc, char **argv)
{
    // Comes before the tests so that their mounts stay within the private namespace. A failure
    // here is not fatal: only appendOnAFullDisk() is skipped.
    g_canMount = enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    TestShiftReport test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_shift_report.moc"
