/*
 * Checks how one answer becomes one line of the shift report and how such lines reach the disk.
 * The line format is compared as plain strings, row by row from a data table. The file cases each
 * work in a temporary folder of their own, call createReport and appendReportLine there and look
 * at the result on disk, so they share no state and can run in any order.
 */
#include "recording/shift_report.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

using namespace recording;

class TestShiftReport : public QObject
{
    Q_OBJECT

private slots:
    void reportLine_data();
    void reportLine();
    void createKeepsContentsAndTouches();
    void appendWritesWholeLinesInOrder();
    void appendCreatesMissingReport();
    void appendToUnwritablePlaceFails();
};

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
    // Blanks typed by the user add to the separators: two leading ones after "12) " give three in
    // a row, and " 11А" after " - " gives two.
    QTest::newRow("extended, blanks kept")
        << 12 << "  Петров  Пётр " << " 11А" << true
        << "12)   Петров  Пётр  -  11А класс - Начало: 10:15:00 - Окончание: 10:27:41 - "
           "Длительность: 12:41 - Обучающийся с ОВЗ";
    QTest::newRow("quotes, dollar, backslash as typed")
        << 1 << "O'Brien \"Jr\" $(rm -rf ~) `id` \\n %s" << "9/А" << false
        << "1) O'Brien \"Jr\" $(rm -rf ~) `id` \\n %s - 9/А класс - Начало: 10:15:00 - "
           "Окончание: 10:27:41 - Длительность: 12:41 - Обучающийся без ОВЗ";
    // Each line break character turns into one blank, with no merging: the "\r\n" after the name
    // leaves two, and the separator's own makes three before the dash. The answer thus stays on a
    // single line.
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
    // The namespace must be spelled out, since the test slot of the same name hides the function
    // inside this class.
    QCOMPARE(recording::reportLine(answer), line);
}

void TestShiftReport::createKeepsContentsAndTouches()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ОТЧЕТ-1смена.txt"));
    QVERIFY(createReport(path));
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(QFileInfo(path).size(), 0);

    // Gives the file some contents, so that a second createReport which truncated it would show.
    QVERIFY(appendReportLine(path, QStringLiteral("1) a")));
    // Set an old time, then create again: contents stay, times move to now.
    const utimbuf old{1000000000, 1000000000};
    QVERIFY(::utime(QFile::encodeName(path).constData(), &old) == 0);
    QVERIFY(createReport(path));
    QCOMPARE(testsupport::readText(path), QStringLiteral("1) a\n"));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // An hour's margin above the old stamp shows the time really moved, without depending on the
    // exact clock.
    QVERIFY(st.st_mtime > 1000000000 + 3600);
    QVERIFY(st.st_atime > 1000000000 + 3600);
}

void TestShiftReport::appendWritesWholeLinesInOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    QVERIFY(createReport(path));
    const QStringList lines{QStringLiteral("1) Иванов Иван - 9 Б класс"),
                            QStringLiteral("2) \"$HOME\" \\ - 9 класс"),
                            QStringLiteral("3) Ж")};
    for (const QString &line : lines) {
        QVERIFY(appendReportLine(path, line));
        // On disk at once, not when some buffer is flushed later.
        QVERIFY(testsupport::readText(path).endsWith(line + QLatin1Char('\n')));
    }
    QFile raw(path);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // Comparing raw bytes pins UTF-8 with no byte order mark, one "\n" per line and nothing in
    // between; $HOME and the backslash must arrive unexpanded.
    QCOMPARE(raw.readAll(), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

void TestShiftReport::appendCreatesMissingReport()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone.txt"));
    QVERIFY(appendReportLine(path, QStringLiteral("1) x")));
    QCOMPARE(testsupport::readText(path), QStringLiteral("1) x\n"));
}

// Neither function may create parent folders: with "missing/folder" absent, both have to report
// failure through their return value.
void TestShiftReport::appendToUnwritablePlaceFails()
{
    QTemporaryDir dir;
    QVERIFY(!appendReportLine(dir.filePath(QStringLiteral("missing/folder/r.txt")),
                              QStringLiteral("1) x")));
    QVERIFY(!createReport(dir.filePath(QStringLiteral("missing/folder/r.txt"))));
}

QTEST_GUILESS_MAIN(TestShiftReport)
#include "tst_shift_report.moc"
