// Texts an operator might type or paste, through the real window and the real
// capture programs: every one is recorded, stays inside the recordings
// folder, overwrites nothing and reaches the report as typed.
#include "app/real_station.h"
#include "capture/tool_log.h"

#include <QDirIterator>
#include <QtTest>

using namespace testsupport;

namespace {

// Enters one text at a time as the details of a shift and an answer, records briefly under it,
// then checks the disk and the report. text() takes a snapshot of the files below the home folder
// before the shift starts and another after it stops; this struct is what a snapshot keeps per
// file, so a changed size or time counts as an overwrite. The rows of text_data() share one
// Station, which init() replaces only when a row left it not ready or with boxes pending. What
// earlier rows recorded is therefore part of the next row's first snapshot and must stay
// untouched.
struct FileState {
    qint64 size;
    QDateTime modified;
    bool operator==(const FileState &o) const { return size == o.size && modified == o.modified; }
};

QMap<QString, FileState> filesBelow(const QString &root)
{
    QMap<QString, FileState> files;
    // Hidden files must be listed, because texts such as ".hidden" or "../../.config/autostart"
    // could create them. Directories are walked but not recorded, so a new empty folder does not
    // show up in the map.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        files.insert(f.absoluteFilePath(), {f.size(), f.lastModified()});
    }
    return files;
}

} // namespace

class TestHostileInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void text_data();
    void text();

private:
    // Created before the first station and released after the last one, so it outlives each
    // station built in init().
    std::unique_ptr<RealPath> m_path;
    std::unique_ptr<Station> m_station;
};

void TestHostileInput::initTestCase() { m_path = std::make_unique<RealPath>(); }

void TestHostileInput::init()
{
    // One station for all texts; a fresh one after a text that failed
    // midway, so one fault does not spoil the rows after it.
    if (m_station && phaseOf(*m_station->app) == QLatin1String("Ready")
        && m_station->boxes.pending() == 0)
        return;
    // The old station is destroyed first: assigning the new one directly would construct it while
    // the old one still existed.
    m_station.reset();
    m_station = std::make_unique<Station>();
    realReady(*m_station);
    // A failure here makes QtTest skip text() for this row, and the next init() sees the wrong
    // phase and builds another station.
    QCOMPARE(phaseOf(*m_station->app), QStringLiteral("Ready"));
}

void TestHostileInput::cleanupTestCase()
{
    m_station.reset();
    m_path.reset();
}

void TestHostileInput::text_data()
{
    QTest::addColumn<QString>("text");
    // True when a plain file is to occupy the class folder's path before the shift starts.
    QTest::addColumn<bool>("classFolderTaken");
    const auto row = [](const char *name, const QString &text, bool taken = false) {
        QTest::newRow(name) << text << taken;
    };
    row("slash", QStringLiteral("9/А"));
    row("dot", QStringLiteral("."));
    row("two dots", QStringLiteral(".."));
    row("climbing path", QStringLiteral("../../.config/autostart"));
    row("absolute path", QStringLiteral("/etc/passwd"));
    row("leading dash", QStringLiteral("-rf"));
    row("option", QStringLiteral("--help"));
    row("double quotes", QStringLiteral("\"Иванов\" Иван"));
    row("single quotes", QStringLiteral("O'Neil"));
    // Leaves a trace if a shell ever expands it: text() checks at the end that this file does not
    // exist. The redirection row works the same way with its own file.
    row("command substitution", QStringLiteral("$(touch /tmp/station-pwned)"));
    row("backticks", QStringLiteral("`id`"));
    row("variable", QStringLiteral("${HOME}$PATH"));
    row("backslashes", QStringLiteral("C:\\Users\\ученик\\"));
    // Backslashes followed by letters, six characters in all, unlike the pasted rows below, which
    // hold real control characters.
    row("escape sequence", QStringLiteral("a\\nb\\t"));
    row("pasted tab", QStringLiteral("Иванов\tИван"));
    row("pasted line feed", QStringLiteral("Иванов\nИван"));
    row("pasted carriage return", QStringLiteral("Иванов\r\nИван"));
    // Each letter takes two bytes in UTF-8, so the text is 600 bytes long, while common Linux file
    // systems allow 255 bytes in one file name.
    row("300 Cyrillic letters", QString(300, QChar(0x0416)));
    row("emoji", QString::fromUtf8("Аня 🎓📚"));
    row("right to left", QString::fromUtf8("مرحبا שלום"));
    row("blanks only", QStringLiteral("   "));
    row("blanks at both ends", QStringLiteral("  Петров  "));
    row("format directives", QStringLiteral("%s%n%d%%"));
    row("glob characters", QStringLiteral("*?[a-z]"));
    row("tilde", QStringLiteral("~"));
    row("command separator", QStringLiteral("; rm -rf ~"));
    row("pipe", QStringLiteral("| cat /etc/shadow"));
    row("redirection", QStringLiteral("> /tmp/station-out"));
    row("and-list", QStringLiteral("&& reboot"));
    row("protocol prefix", QStringLiteral("file:test"));
    row("hidden name", QStringLiteral(".hidden"));
    row("name with extension", QStringLiteral("ответ.mp3"));
    row("class folder taken by a file", QStringLiteral("9 Б"), true);
}

void TestHostileInput::text()
{
    QFETCH(QString, text);
    QFETCH(bool, classFolderTaken);
    Station &s = *m_station;
    ExampleApp &a = *s.app;
    const QString home = a.disk.home();
    // The closing slash keeps a sibling folder whose name merely begins with the same letters from
    // passing the prefix checks below.
    const QString recordings = QDir(a.disk.recordingsFolder()).canonicalPath() + QLatin1Char('/');
    if (classFolderTaken) {
        QFile taken(a.disk.classFolder(text));
        // Opening for writing creates an empty file. It has to exist before the snapshot is taken,
        // so that the comparison at the end also proves it was left alone.
        QVERIFY(taken.open(QIODevice::WriteOnly));
    }
    const QMap<QString, FileState> before = filesBelow(home);

    startShift(s, text, text, text);
    QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));
    // Opened just before the click and closed just after it, so the start time in the report has
    // to fall between the two.
    ClockWindow startClick;
    startAnswer(s, text, text);
    startClick.close();
    QCOMPARE(phaseOf(a), QStringLiteral("Answering"));
    // Read back from the fields, as the report is compared with what they really hold, which can
    // differ from the text passed in.
    const QString typedClass = a.EditStudentClass->text();
    const QString typedName = a.EditStudentName->text();
    const QString answer = shownFile(s, a.LabelStudentFileAddress);
    const QString shift = shownFile(s, a.LabelMainFileAddress);
    QVERIFY(waitForSound(s, a.LabelStudentFileAddress, 1));
    ClockWindow stopClick;
    stopAnswer(s);
    stopClick.close();
    const QString report = a.result;
    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
    QCOMPARE(phaseOf(a), QStringLiteral("Ready"));

    // Recorded, and inside the recordings folder.
    for (const QString &file : {answer, shift, report}) {
        const QFileInfo info(file);
        QVERIFY2(info.isFile(), qPrintable(file));
        // The canonical path has ".." and symbolic links resolved, so a path that starts in the
        // recordings folder but climbs out of it fails here.
        QVERIFY2(info.canonicalFilePath().startsWith(recordings), qPrintable(file));
    }
    QVERIFY(QFileInfo(answer).size() >= kSecondOfSound / 2);
    QVERIFY(QFileInfo(shift).size() >= kSecondOfSound / 2);
    if (classFolderTaken)
        QVERIFY2(answer.contains(QStringLiteral("/9_Б-2/")), qPrintable(answer));

    // Nothing outside it, nothing overwritten. The programs' log is the
    // station's own, and what it holds is the programs' business.
    const QMap<QString, FileState> after = filesBelow(home);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (it.key() == recording::toolLogPath())
            continue;
        // A file known from before must be unchanged even inside the recordings folder; a new one
        // only has to lie within that folder.
        if (before.contains(it.key()))
            QVERIFY2(before.value(it.key()) == it.value(), qPrintable(it.key()));
        else
            QVERIFY2(it.key().startsWith(recordings), qPrintable(it.key()));
    }
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/station-pwned")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/station-out")));

    // The report carries the texts as typed; a pasted line break alone
    // becomes a blank, so the report keeps one line per answer.
    const QStringList lines = readText(report).split(QLatin1Char('\n'));
    // One line ended by a line feed splits into two parts, the second empty. A line break left in
    // a name, or a second answer in the same report, would give more.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.last().isEmpty());
    // Each character is replaced on its own, so "\r\n" becomes two blanks, not one. Tabs stay as
    // they are.
    const auto flat = [](QString t) {
        return t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    };
    // Its times are the test's own clock's around the clicks.
    const QString start = reportLineTime(lines.first(), QStringLiteral("Начало"));
    const QString stop = reportLineTime(lines.first(), QStringLiteral("Окончание"));
    QVERIFY2(startClick.holds(start), qPrintable(startClick.describe() + QLatin1Char(' ') + lines.first()));
    QVERIFY2(stopClick.holds(stop), qPrintable(stopClick.describe() + QLatin1Char(' ') + lines.first()));
    const QTime counted = QTime::fromString(a.TimeResult, QStringLiteral("mm:ss"));
    // Validity is tested first, since an invalid QTime returns -1 for its parts. A result of
    // "01:05" counts as 1 * 60 + 5 = 65 seconds, which must fit between the two clicks.
    QVERIFY2(counted.isValid() &&
                 startClick.spanHolds(stopClick, counted.minute() * 60 + counted.second()),
             qPrintable(a.TimeResult + QLatin1Char(' ') + startClick.describe() +
                        QLatin1Char(' ') + stopClick.describe()));
    // All five values go into a single arg() call, which substitutes them in one pass; with
    // chained calls, a typed text containing something like "%2" would itself be taken for a place
    // marker.
    QCOMPARE(lines.first(),
             QStringLiteral("1) %1 - %2 класс - Начало: %3 - Окончание: %4 - Длительность: %5 - "
                            "Обучающийся без ОВЗ")
                 .arg(flat(typedName), flat(typedClass), start, stop, a.TimeResult));
}

QTEST_MAIN(TestHostileInput)
#include "tst_hostile_input.moc"
