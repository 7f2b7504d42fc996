// `--verify` of a folder that holds many copies, as a school's technician
// checks a stick of every room's shifts and a receiving centre its archive:
// twenty copies of one real export, some of them damaged in the ways a
// stick or a person damages them. Each damaged copy is named with what is
// wrong, the others are called whole, and the table, the summary page and
// the JSON lines say the same.
#include "handover/program_run.h"
#include "handover/shift_builder.h"

#include "handover/bag_export.h"
#include "handover/shift_check.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

testsupport::ProgramRun handover(const QStringList &args)
{
    return testsupport::runProgram(QStringLiteral(HANDOVER_PROGRAM), args);
}

// Split without Qt's SkipEmptyParts, whose spelling changed in Qt 5.14.
QStringList nonEmptyLines(const QString &text)
{
    QStringList lines;
    for (const QString &l : text.split(QLatin1Char('\n')))
        if (!l.isEmpty())
            lines << l;
    return lines;
}

bool copyFolder(const QString &from, const QString &to)
{
    return testsupport::runProgram(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}).status ==
           0;
}

// The copies damaged below, by their number, and what each line must name.
const QHash<int, QString> &damaged()
{
    static const QHash<int, QString> d = {
        {4, QStringLiteral("изменён")},                       // one byte flipped
        {9, QStringLiteral("файла нет")},                     // an answer's file removed
        {13, QStringLiteral("ссылка или не файл")},           // a FIFO put into data/
        {17, QStringLiteral("лист сдачи не совпадает")},      // the sheet of another copy
    };
    return d;
}

} // namespace

class TestCopiesCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCopyJudgedOnce();
    void tableAndSummaryListEveryCopy();
    void jsonLinesParse();
    void folderWithoutCopiesIsTold();

private:
    QString copyNumbered(int n) const;

    QTemporaryDir m_home, m_stick, m_out;
    QString m_bagName;
};

QString TestCopiesCheck::copyNumbered(int n) const
{
    // Two schools' folders, and some copies at the stick's top.
    const QString school = n <= 8 ? QStringLiteral("Школа 5/") : n <= 16 ? QStringLiteral("Школа 12/кабинеты/") : QString();
    return m_stick.path() + QLatin1Char('/') + school + m_bagName + QStringLiteral("-%1").arg(n);
}

void TestCopiesCheck::initTestCase()
{
    testsupport::ShiftBuilder shift(m_home.path(), QStringLiteral("2"), QStringLiteral("1"),
                                    QStringLiteral("14"));
    shift.addAnswer(QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), 4);
    shift.addAnswer(QStringLiteral("9 Б"), QStringLiteral("Сидорова Анна"), 4);
    QVERIFY(shift.finish(12));
    QTemporaryDir first;
    const recording::BagResult bag = recording::writeBag(
        recording::planBag(recording::checkShift(shift.reportPath())), first.path());
    QVERIFY2(bag.done, qPrintable(bag.message + QLatin1Char(' ') + bag.detail));
    m_bagName = QFileInfo(bag.bagPath).fileName();
    for (int n = 1; n <= 20; ++n) {
        QVERIFY(QDir().mkpath(QFileInfo(copyNumbered(n)).absolutePath()));
        QVERIFY(copyFolder(bag.bagPath, copyNumbered(n)));
    }
    // A link to a copy is not followed: the copy behind it is not counted twice.
    QVERIFY(QFile::link(copyNumbered(1), m_stick.path() + QStringLiteral("/ссылка")));

    const QStringList answers =
        QDir(copyNumbered(4) + QStringLiteral("/data")).entryList({QStringLiteral("*")},
                                                                  QDir::Dirs | QDir::NoDotAndDotDot);
    QVERIFY(!answers.isEmpty());
    QString answer; // the first MP3 below data/, relative to the copy
    for (const QString &folder : answers) {
        const QStringList mp3 = QDir(copyNumbered(4) + QStringLiteral("/data/") + folder)
                                    .entryList({QStringLiteral("*.mp3")}, QDir::Files);
        if (!mp3.isEmpty()) {
            answer = QStringLiteral("data/") + folder + QLatin1Char('/') + mp3.first();
            break;
        }
    }
    QVERIFY(!answer.isEmpty());
    QFile flipped(copyNumbered(4) + QLatin1Char('/') + answer);
    QVERIFY(flipped.open(QIODevice::ReadWrite));
    QVERIFY(flipped.seek(flipped.size() / 2));
    char byte = 0;
    QVERIFY(flipped.getChar(&byte) && flipped.seek(flipped.size() / 2) && flipped.putChar(char(byte ^ 0x40)));
    flipped.close();
    QVERIFY(QFile::remove(copyNumbered(9) + QLatin1Char('/') + answer));
    QCOMPARE(::mkfifo(QFile::encodeName(copyNumbered(13) + QStringLiteral("/data/канал")).constData(), 0600), 0);
    // Copy 17 carries copy 1's sheet with one figure of its fingerprint changed.
    QFile sheet(copyNumbered(17) + QLatin1Char('/') + recording::sheetName());
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(sheet.readAll());
    sheet.close();
    const QString fingerprint =
        recording::sha256OfFile(copyNumbered(17) + QStringLiteral("/manifest-sha256.txt"));
    QVERIFY(text.contains(fingerprint));
    QString other = fingerprint;
    other[10] = other[10] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    text.replace(fingerprint, other);
    QVERIFY(sheet.open(QIODevice::WriteOnly | QIODevice::Truncate));
    sheet.write(text.toUtf8());
}

void TestCopiesCheck::everyCopyJudgedOnce()
{
    const testsupport::ProgramRun r = handover({QStringLiteral("--verify"), m_stick.path()});
    QCOMPARE(r.status, 6);
    const QStringList lines = nonEmptyLines(r.out);
    QCOMPARE(lines.size(), 21); // a line per copy, then the totals
    for (int n = 1; n <= 20; ++n) {
        const QString name = QDir(m_stick.path()).relativeFilePath(copyNumbered(n));
        const QStringList about = lines.filter(name + QStringLiteral(" — "));
        QVERIFY2(about.size() == 1, qPrintable(name + QLatin1Char('\n') + r.out));
        const QString line = about.first();
        QVERIFY2(line.contains(QStringLiteral("кабинет 14, смена 2, поток 1")), qPrintable(line));
        if (damaged().contains(n))
            QVERIFY2(line.contains(QStringLiteral("НЕ В ПОРЯДКЕ")) &&
                         line.contains(damaged().value(n)),
                     qPrintable(line));
        else
            QVERIFY2(line.contains(QStringLiteral("; в порядке. Отпечаток: ")), qPrintable(line));
    }
    QVERIFY2(lines.last().startsWith(QStringLiteral("Копий: 20; в порядке: 16; не в порядке: 4;")),
             qPrintable(lines.last()));
}

void TestCopiesCheck::tableAndSummaryListEveryCopy()
{
    const QString table = m_out.filePath(QStringLiteral("носитель.csv"));
    const QString summary = m_out.filePath(QStringLiteral("сводка.txt"));
    const testsupport::ProgramRun r =
        handover({QStringLiteral("--verify"), m_stick.path(), QStringLiteral("--table"), table,
                  QStringLiteral("--summary"), summary});
    QCOMPARE(r.status, 6);
    QFile csv(table);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> rows = bytes.mid(3).trimmed().split('\n');
    QCOMPARE(rows.size(), 21);
    QVERIFY(rows.first().startsWith("Папка;Копия;Кабинет;"));
    int whole = 0;
    for (const QByteArray &row : rows.mid(1)) {
        QVERIFY2(row.count(';') >= 9, row.constData());
        whole += row.contains(";в порядке;");
    }
    QCOMPARE(whole, 16);
    QFile page(summary);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    QVERIFY(text.startsWith(QStringLiteral("СВОДКА НОСИТЕЛЯ")));
    const QString fingerprint =
        recording::sha256OfFile(copyNumbered(1) + QStringLiteral("/manifest-sha256.txt"));
    // The copies share one manifest, so every entry prints its fingerprint.
    QCOMPARE(text.count(QStringLiteral("отпечаток: ") + fingerprint), 20);
    QCOMPARE(text.count(QStringLiteral("итог: НЕ В ПОРЯДКЕ")), damaged().size());
    QVERIFY(text.contains(QStringLiteral("Копий: 20;")));
}

void TestCopiesCheck::jsonLinesParse()
{
    const testsupport::ProgramRun r =
        handover({QStringLiteral("--verify"), m_stick.path(), QStringLiteral("--json")});
    QCOMPARE(r.status, 6);
    const QStringList lines = nonEmptyLines(r.out);
    QCOMPARE(lines.size(), 20); // the totals go to the error stream
    int whole = 0;
    for (const QString &line : lines) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), qPrintable(line));
        const QJsonObject o = doc.object();
        QCOMPARE(o.value(QStringLiteral("room")).toString(), QStringLiteral("14"));
        QCOMPARE(o.value(QStringLiteral("whole")).toBool(), o.value(QStringLiteral("problems")).toArray().isEmpty());
        whole += o.value(QStringLiteral("whole")).toBool();
    }
    QCOMPARE(whole, 16);
    QVERIFY(r.err.contains(QStringLiteral("Копий: 20;")));
}

void TestCopiesCheck::folderWithoutCopiesIsTold()
{
    QTemporaryDir empty;
    QVERIFY(QDir().mkpath(empty.filePath(QStringLiteral("Школа 5/пусто"))));
    const QString table = m_out.filePath(QStringLiteral("пусто.csv"));
    const testsupport::ProgramRun r =
        handover({QStringLiteral("--verify"), empty.path(), QStringLiteral("--table"), table});
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains(QStringLiteral("нет ни одной копии смены")), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(table));
}

QTEST_GUILESS_MAIN(TestCopiesCheck)
#include "tst_copies_check.moc"
