/*
 * Checks how typed texts become file and folder names, where DiskLayout puts those names below a
 * home folder, and how new files are made there without touching what already stands at a name.
 * The first tests compare strings alone; the later ones build real folders in a fresh
 * QTemporaryDir, plant files or links in the way and look at what the create calls did. Tests with
 * a "_data" partner run once for each row it adds. The last two change HOME or XDG_STATE_HOME for
 * the whole process, so they gather their results, put the old values back and only then compare.
 */
#include "records/disk_layout.h"
#include "records/shift_report.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace recording;

// Qt Test runs the private slots in the order declared here, and a slot whose name is a test's
// with "_data" added runs first to fill the rows that QFETCH reads. A new test has to be declared
// here as well, or it is not run. The class has no fields, so a test builds all the layouts and
// folders it needs itself.
class TestDiskLayout : public QObject
{
    Q_OBJECT

private slots:
    void pathFormOfTexts_data();
    void pathFormOfTexts();
    void shiftStemAndPaths();
    void answerPaths_data();
    void answerPaths();
    void longTextsStillFit_data();
    void longTextsStillFit();
    void hostileTextsStayInTheirFolder_data();
    void hostileTextsStayInTheirFolder();
    void folderCreation();
    void nothingIsWrittenOver();
    void plantedLinksAreNotFollowed_data();
    void plantedLinksAreNotFollowed();
    void recordingsFolderLink();
    void discardRemovesOnlyItsOwnFile();
    void homeFallsBackToPasswordDatabase();
    void twoHomesByRule_data();
    void twoHomesByRule();
};

// In these rows one replaced character gives exactly one underscore, so the form is as long as the
// text: two blanks in "Петров  Пётр" give two underscores. Runs are not merged and ends are not
// trimmed, which keeps texts that differ only in the number of blanks apart on disk.
void TestDiskLayout::pathFormOfTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("form");
    QTest::newRow("plain") << "9А" << "9А";
    QTest::newRow("one blank") << "9 А" << "9_А";
    QTest::newRow("two blanks in a row") << "Петров  Пётр" << "Петров__Пётр";
    QTest::newRow("blanks at both ends") << " 9 Б " << "_9_Б_";
    QTest::newRow("blanks only") << "   " << "___";
    // Quotes, the dollar sign, the backslash and the backtick all stay, as a Linux file name may
    // hold them. The only change in this row is the blank after the comma.
    QTest::newRow("punctuation kept") << "Иванов-Петров, И.(\"$\\'`)" << "Иванов-Петров,_И.(\"$\\'`)";
    QTest::newRow("slash") << "9/А" << "9_А";
    QTest::newRow("parent path") << "../../.config" << ".._.._.config";
    // "." and ".." mean the folder itself and its parent, so here the dots are replaced, one
    // underscore each. "..." has no such meaning to the file system and passes unchanged, as do
    // dots inside a longer text.
    QTest::newRow("dot alone") << "." << "_";
    QTest::newRow("two dots alone") << ".." << "__";
    QTest::newRow("three dots are a name") << "..." << "...";
    QTest::newRow("pasted tab and line feed") << "a\tb\nc\r" << "a_b_c_";
    QTest::newRow("emoji kept") << QString::fromUtf8("Ася 🎤") << QString::fromUtf8("Ася_🎤");
}

void TestDiskLayout::pathFormOfTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, form);
    QCOMPARE(recording::pathForm(text), form);
}

void TestDiskLayout::shiftStemAndPaths()
{
    // The date goes in without leading zeros and the time with them: 5 March 2024 at 9:07:03
    // becomes "5.3.2024-09-07-03".
    const QString stem = shiftStem(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("14"),
                                   QDate(2024, 3, 5), QTime(9, 7, 3));
    QCOMPARE(stem, QStringLiteral("2смена-1поток-14кабинет-5.3.2024-09-07-03"));
    // Each of the three texts is converted on its own and blanks do not count as empty: a room of
    // two blanks puts "__" before "кабинет".
    QCOMPARE(shiftStem(QStringLiteral(" 2 "), QStringLiteral("1 а"), QStringLiteral("  "),
                       QDate(2025, 12, 31), QTime(23, 59, 59)),
             QStringLiteral("_2_смена-1_апоток-__кабинет-31.12.2025-23-59-59"));

    // The home is given without a slash at its end, and the two folder paths come back with one.
    // Nothing is created here, so "/home/op" need not exist.
    const DiskLayout disk(QStringLiteral("/home/op"));
    QCOMPARE(disk.musicFolder(), QStringLiteral("/home/op/Музыка/"));
    QCOMPARE(disk.recordingsFolder(), QStringLiteral("/home/op/Музыка/ТАЛВО/"));
    // The test recording lies directly in the home, not among the recordings.
    QCOMPARE(disk.testRecordingPath(), QStringLiteral("/home/op/test-record-talvo.mp3"));
    QCOMPARE(disk.shiftRecordingPath(stem),
             QStringLiteral("/home/op/Музыка/ТАЛВО/2смена-1поток-14кабинет-5.3.2024-09-07-03.mp3"));
    QCOMPARE(disk.shiftReportPath(stem),
             QStringLiteral("/home/op/Музыка/ТАЛВО/ОТЧЕТ-2смена-1поток-14кабинет-5.3.2024-09-07-03.txt"));
    // shown() takes the home off the front and leaves the slash after it, so the result looks like
    // an absolute path but cannot be used to open the file.
    QCOMPARE(disk.shown(disk.shiftRecordingPath(stem)),
             QStringLiteral("/Музыка/ТАЛВО/2смена-1поток-14кабинет-5.3.2024-09-07-03.mp3"));
}

void TestDiskLayout::answerPaths_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QString>("relative");
    // The mark "-ОВЗ" comes from the extended flag alone and stands between the time and ".mp3".
    QTest::newRow("extended") << "9 А" << "Петров Пётр" << QTime(10, 15, 0) << true
                              << "9_А/Петров_Пётр-10-15-00-ОВЗ.mp3";
    QTest::newRow("normal") << "11" << "Иванов Иван Иванович" << QTime(8, 0, 9) << false
                            << "11/Иванов_Иван_Иванович-08-00-09.mp3";
    QTest::newRow("slashes in both") << "9/А" << "a/b" << QTime(12, 0, 0) << false
                                     << "9_А/a_b-12-00-00.mp3";
    // Left as typed, these two texts would give "../.-12-00-00.mp3", a file one folder above the
    // recordings. With the dots replaced the answer stays in a class folder named "__".
    QTest::newRow("dots as class") << ".." << "." << QTime(12, 0, 0) << false
                                   << "__/_-12-00-00.mp3";
}

void TestDiskLayout::answerPaths()
{
    QFETCH(QString, className);
    QFETCH(QString, name);
    QFETCH(QTime, time);
    QFETCH(bool, extended);
    QFETCH(QString, relative);
    const DiskLayout disk(QStringLiteral("/home/op"));
    // classFolder() has no slash at its end, unlike recordingsFolder(), so a caller joining a file
    // name to it must add one.
    const QString path =
        disk.classFolder(className) + QLatin1Char('/') + answerFileName(name, time, extended);
    QCOMPARE(path, QStringLiteral("/home/op/Музыка/ТАЛВО/") + relative);
    QCOMPARE(disk.shown(path), QStringLiteral("/Музыка/ТАЛВО/") + relative);
}

void TestDiskLayout::longTextsStillFit_data()
{
    QTest::addColumn<QString>("text");
    // The limit is in UTF-8 bytes, not letters, which is why three alphabets are tried: 300 of
    // these Cyrillic letters take 600 bytes, 300 Latin ones 300 bytes, and 100 emoji 400 bytes in
    // 200 UTF-16 units.
    QTest::newRow("300 Cyrillic letters") << QString(300, QChar(0x0416));
    QTest::newRow("300 Latin letters") << QString(300, QLatin1Char('x'));
    QString emoji;
    for (int i = 0; i < 100; ++i)
        emoji += QString::fromUtf8("🎤");
    QTest::newRow("100 emoji") << emoji;
}

void TestDiskLayout::longTextsStillFit()
{
    QFETCH(QString, text);
    const QTime time(10, 15, 0);

    // The extended form is used because it has the longest fixed ending, so the least room is left
    // for the name.
    const QString file = answerFileName(text, time, true);
    QVERIFY(file.toUtf8().size() <= maxNameBytes);
    QVERIFY(file.endsWith(QStringLiteral("-10-15-00-ОВЗ.mp3")));
    // The ending "-10-15-00-ОВЗ.mp3" is 9 + 4 + 4 = 17 characters. What stands before it must be
    // the beginning of the converted name, so only the name is cut and the ending stays whole.
    QVERIFY(recording::pathForm(text).startsWith(file.left(file.size() - 17)));
    // The name stops uniqueSuffixBytes short of the limit, so that a "-2" can still be added
    // later. A cut between whole characters can waste up to 3 more bytes when the next one is an
    // emoji of 4, hence the 4 in the bound.
    QVERIFY(file.toUtf8().size() > maxNameBytes - uniqueSuffixBytes - 4); // shortened, not emptied

    const QString folder = classFolderName(text);
    QVERIFY(folder.toUtf8().size() <= maxNameBytes);
    // The folder can be compared with the raw text because none of the three rows holds a
    // character that pathForm() changes.
    QVERIFY(!folder.isEmpty() && text.startsWith(folder));
    // A surrogate pair is never cut in half.
    QVERIFY(!folder.at(folder.size() - 1).isHighSurrogate());

    // The long text goes in twice, as the shift and as the room, so the two have to share the
    // space while the fixed words, the short stream, the date and the time all survive.
    const QString stem = shiftStem(text, QStringLiteral("1"), text, QDate(2024, 3, 5), time);
    // The journal's name is the longest built on the stem, "-N" included.
    QVERIFY((QStringLiteral("ЖУРНАЛ-") + stem + QStringLiteral("-999.jsonl")).toUtf8().size()
            <= maxNameBytes);
    QVERIFY(stem.contains(QStringLiteral("смена-1поток-")));
    QVERIFY(stem.endsWith(QStringLiteral("кабинет-5.3.2024-10-15-00")));

    // The real file system takes the names.
    QTemporaryDir dir;
    // The byte counts above rest on maxNameBytes; making the files and the folder shows that the
    // file system of the temporary folder agrees with that constant.
    QFile answer(dir.filePath(file));
    QVERIFY2(answer.open(QIODevice::WriteOnly), qPrintable(answer.errorString()));
    QVERIFY(QDir(dir.path()).mkdir(folder));
    QFile report(dir.filePath(QStringLiteral("ОТЧЕТ-") + stem + QStringLiteral(".txt")));
    QVERIFY2(report.open(QIODevice::WriteOnly), qPrintable(report.errorString()));
}

void TestDiskLayout::hostileTextsStayInTheirFolder_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("parent") << "..";
    QTest::newRow("self") << ".";
    QTest::newRow("climb") << "../../../tmp/x";
    QTest::newRow("absolute") << "/etc/passwd";
    QTest::newRow("hidden") << ".config";
    QTest::newRow("leading dash") << "-rf";
    QTest::newRow("line feed") << "a\n..";
}

void TestDiskLayout::hostileTextsStayInTheirFolder()
{
    QFETCH(QString, text);
    QTemporaryDir dir;
    const DiskLayout disk(dir.path());
    // cleanPath() resolves ".." by text alone, which is what makes a climb visible. If a class
    // ".." were left as it is, the folder would clean to ".../Музыка", and its parent would be the
    // home and not the recordings folder. It also drops the slash at the end, which path() does
    // not return.
    const QString recordings = QDir::cleanPath(disk.recordingsFolder());
    const QString folder = QDir::cleanPath(disk.classFolder(text));
    const QString file =
        QDir::cleanPath(folder + QLatin1Char('/') + answerFileName(text, QTime(1, 2, 3), false));
    QCOMPARE(QFileInfo(folder).path(), recordings);
    QCOMPARE(QFileInfo(file).path(), folder);
    // The same text stands in all three places of the stem, so a slash let through in just one of
    // them would already move the parent folder.
    const QString stem = shiftStem(text, text, text, QDate(2024, 1, 1), QTime(1, 2, 3));
    QCOMPARE(QFileInfo(QDir::cleanPath(disk.shiftRecordingPath(stem))).path(), recordings);
    QCOMPARE(QFileInfo(QDir::cleanPath(disk.shiftReportPath(stem))).path(), recordings);
}

void TestDiskLayout::folderCreation()
{
    QTemporaryDir dir;
    const DiskLayout disk(dir.path());
    // One level only: without the music folder the recordings folder fails.
    QVERIFY(!createFolder(disk.recordingsFolder()));
    QVERIFY(!QFileInfo::exists(disk.recordingsFolder()));
    QVERIFY(createFolder(disk.musicFolder()));
    QVERIFY(createFolder(disk.musicFolder())); // existing is fine
    QVERIFY(createFolder(disk.recordingsFolder()));

    // With parents: a class folder below a missing recordings folder.
    QTemporaryDir other;
    const DiskLayout fresh(other.path());
    QVERIFY(createFolderWithParents(fresh.classFolder(QStringLiteral("9 А"))));
    QVERIFY(QFileInfo(other.path() + QStringLiteral("/Музыка/ТАЛВО/9_А")).isDir());

    // An existing folder keeps its contents.
    QFile keep(fresh.classFolder(QStringLiteral("9 А")) + QStringLiteral("/keep.mp3"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("x");
    keep.close();
    QVERIFY(createFolderWithParents(fresh.classFolder(QStringLiteral("9 А"))));
    // The single byte written before the second call is still there, so the folder was neither
    // emptied nor made anew.
    QCOMPARE(QFileInfo(keep.fileName()).size(), 1);
}

void TestDiskLayout::nothingIsWrittenOver()
{
    QTemporaryDir dir;
    const DiskLayout disk(dir.path());
    QVERIFY(createFolderWithParents(disk.recordingsFolder()));
    // Opening for writing creates the file, and the QFile closes it on return; it stays behind
    // empty to occupy the name.
    const auto touch = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    // Gives an empty string when the creation failed or no plain file stands at the path, so a
    // plain QCOMPARE with the expected path catches both. The calls below build on each other: the
    // file made by one has to remain on disk for the next to meet it.
    const auto answer = [&](const QString &className, const QString &file) {
        const CreatedFile created = disk.createAnswerFile(className, file);
        return created.ok() && QFileInfo(created.path()).isFile() ? created.path() : QString();
    };

    // A file that takes the class folder's name: the answer goes beside it.
    const QString taken = disk.classFolder(QStringLiteral("9 А"));
    QVERIFY(touch(taken));
    // The name "9_А" belongs to a file, so the class gets the folder "9_А-2", and the later
    // answers of that class have to find this same folder again and not open a "9_А-3".
    const QString folder = taken + QStringLiteral("-2");
    const QString first = folder + QStringLiteral("/Петров-10-15-00-ОВЗ.mp3");
    QCOMPARE(answer(QStringLiteral("9 А"), QStringLiteral("Петров-10-15-00-ОВЗ.mp3")), first);
    QCOMPARE(QFileInfo(taken).size(), 0);
    // Two answers under one name in one second, in the folder that stays.
    QCOMPARE(answer(QStringLiteral("9 А"), QStringLiteral("Петров-10-15-00-ОВЗ.mp3")),
             folder + QStringLiteral("/Петров-10-15-00-ОВЗ-2.mp3"));
    QCOMPARE(answer(QStringLiteral("9 А"), QStringLiteral("Петров-10-15-00-ОВЗ.mp3")),
             folder + QStringLiteral("/Петров-10-15-00-ОВЗ-3.mp3"));
    // The number goes before the extension, which starts at the last dot. Cut at the first dot,
    // the second file would be called "И-2.И.-10-15-00.mp3".
    QCOMPARE(answer(QStringLiteral("9 А"), QStringLiteral("И.И.-10-15-00.mp3")),
             folder + QStringLiteral("/И.И.-10-15-00.mp3"));
    QCOMPARE(answer(QStringLiteral("9 А"), QStringLiteral("И.И.-10-15-00.mp3")),
             folder + QStringLiteral("/И.И.-10-15-00-2.mp3"));
    QCOMPARE(answer(QStringLiteral("10"), QStringLiteral("a.mp3")),
             disk.classFolder(QStringLiteral("10")) + QStringLiteral("/a.mp3"));

    // Two shifts with the same texts in one second; the report alone counts
    // too, and so does the journal. All three files are made, new and empty.
    const QString stem = QStringLiteral("2смена-1поток-14кабинет-5.3.2024-09-07-03");
    // Each of the first three stems is blocked by a different one of the three files: the plain
    // stem by a report, "-2" by a recording, "-3" by a journal. One number has to be free for all
    // three, so "-4" is the first that fits.
    QVERIFY(touch(disk.shiftReportPath(stem)));
    QVERIFY(touch(disk.shiftRecordingPath(stem + QStringLiteral("-2"))));
    QVERIFY(touch(disk.shiftJournalPath(stem + QStringLiteral("-3"))));
    const DiskLayout::ShiftFiles files = disk.createShiftFiles(stem);
    QVERIFY(files.ok());
    QCOMPARE(files.stem, stem + QStringLiteral("-4"));
    QCOMPARE(files.recording.path(), disk.shiftRecordingPath(stem + QStringLiteral("-4")));
    QCOMPARE(files.report.path(), disk.shiftReportPath(stem + QStringLiteral("-4")));
    QCOMPARE(files.journal.path(), disk.shiftJournalPath(stem + QStringLiteral("-4")));
    QCOMPARE(files.journal.path(), disk.recordingsFolder() + QStringLiteral("ЖУРНАЛ-") + stem +
                                       QStringLiteral("-4.jsonl"));
    QVERIFY(QFileInfo(files.recording.path()).isFile());
    QCOMPARE(QFileInfo(files.report.path()).size(), 0);
    QCOMPARE(QFileInfo(files.journal.path()).size(), 0);
    QVERIFY(!QFileInfo::exists(disk.shiftRecordingPath(stem))); // nothing left half made

    // Where no folder can be made at all, there is no file to record in.
    const DiskLayout nowhere(QStringLiteral("/proc/self/no-such-home"));
    // The kernel lets no one create folders below /proc, not even root, so this fails whichever
    // user runs the tests.
    QVERIFY(!nowhere.createAnswerFile(QStringLiteral("9"), QStringLiteral("a.mp3")).ok());
    QVERIFY(!nowhere.createShiftFiles(stem).ok());
}

void TestDiskLayout::plantedLinksAreNotFollowed_data()
{
    QTest::addColumn<QString>("where"); // recording, report, journal, answer, class, recordings
    QTest::addColumn<bool>("live");     // the link leads to something outside
    // Six places, each with a dangling and a live link, give twelve rows.
    for (const char *where : {"recording", "report", "journal", "answer", "class", "recordings"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, dangling").arg(QLatin1String(where))))
            << where << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, live").arg(QLatin1String(where))))
            << where << true;
    }
}

void TestDiskLayout::plantedLinksAreNotFollowed()
{
    QFETCH(QString, where);
    QFETCH(bool, live);
    QTemporaryDir home;
    QTemporaryDir outside;
    const DiskLayout disk(home.path());
    // The whole tree is made first, so that the planted link is the only unusual thing in it and
    // the other places work as they do on an ordinary day.
    QVERIFY(createFolderWithParents(disk.classFolder(QStringLiteral("9"))));
    const QString stem = QStringLiteral("2смена-1поток-14кабинет-5.3.2024-09-07-03");
    const QString answerName = QStringLiteral("Петров-10-15-00.mp3");

    // What the link leads to: an existing file or folder, or nothing.
    const bool folderPlace = where == QLatin1String("class") || where == QLatin1String("recordings");
    const QString target = outside.filePath(QStringLiteral("target"));
    if (live && folderPlace)
        QVERIFY(QDir().mkdir(target));
    if (live && !folderPlace) {
        // The QFile lives only in this block; leaving it flushes and closes the file, so "keep" is
        // on disk before the link is made.
        QFile keep(target);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("keep");
    }
    QString link;
    // For the first four places the link takes the very name that the create calls below try
    // first. For the two folder places the real folder has to be removed beforehand, as a link
    // cannot be made at a name in use.
    if (where == QLatin1String("recording"))
        link = disk.shiftRecordingPath(stem);
    else if (where == QLatin1String("report"))
        link = disk.shiftReportPath(stem);
    else if (where == QLatin1String("journal"))
        link = disk.shiftJournalPath(stem);
    else if (where == QLatin1String("answer"))
        link = disk.classFolder(QStringLiteral("9")) + QLatin1Char('/') + answerName;
    else if (where == QLatin1String("class"))
        QVERIFY(QDir(disk.classFolder(QStringLiteral("9"))).removeRecursively());
    if (where == QLatin1String("class"))
        link = disk.classFolder(QStringLiteral("9"));
    if (where == QLatin1String("recordings")) {
        QVERIFY(QDir(disk.recordingsFolder()).removeRecursively());
        // cleanPath() removes the slash at the end; with it the path would mean what is inside the
        // folder, not the name at which the link is to stand.
        link = QDir::cleanPath(disk.recordingsFolder());
        // Planted: it leads to a folder anyone may write, like /tmp. (A link
        // to a folder of the user's own is followed, see recordingsFolderLink.)
        if (live)
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0777), 0);
    }
    QVERIFY(QFile::link(target, link));

    DiskLayout::ShiftFiles shift = disk.createShiftFiles(stem);
    CreatedFile answer = disk.createAnswerFile(QStringLiteral("9"), answerName);
    if (where == QLatin1String("recordings")) {
        // A recordings folder that is a link is no place of the station's.
        QVERIFY(!shift.ok());
        QVERIFY(!answer.ok());
    } else {
        QVERIFY(shift.ok());
        QVERIFY(answer.ok());
        // Every file is made, as a file of its own inside the recordings folder.
        const QString recordings = QDir(disk.recordingsFolder()).canonicalPath() + QLatin1Char('/');
        for (const QString &made : {shift.recording.path(), shift.report.path(),
                                    shift.journal.path(), answer.path()}) {
            const QFileInfo info(made);
            // isFile() follows links and would be true for a live one, so isSymLink() has to be
            // asked as well.
            QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(made));
            // The canonical path has all links resolved, so a file that landed outside shows its
            // real place. The slash at the end of the prefix keeps a neighbour such as "ТАЛВО-2"
            // from passing as inside.
            QVERIFY2(info.canonicalFilePath().startsWith(recordings), qPrintable(made));
            // The link keeps its name, so the new file must have taken another one.
            QVERIFY2(made != link, qPrintable(made));
        }
        // The descriptors handed out must be open for writing, as the recording goes through them
        // and not through the name.
        QCOMPARE(::write(answer.fd(), "x", 1), ssize_t(1));
        QCOMPARE(::write(shift.recording.fd(), "x", 1), ssize_t(1));
    }
    // The link is left as it was, and nothing outside changed.
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QDir out(outside.path());
    // Hidden and System are asked for too, so that a stray dot file or a broken link left outside
    // would be listed.
    QCOMPARE(out.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             live ? QStringList{QStringLiteral("target")} : QStringList());
    // The listing above shows only the target itself; this one looks inside, where an answer
    // written through the class link would have ended up.
    if (live && folderPlace)
        QVERIFY(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    if (live && !folderPlace)
        QCOMPARE(testsupport::readText(target), QStringLiteral("keep"));
}

void TestDiskLayout::recordingsFolderLink()
{
    // An administrator put the recordings on a bigger disk: ТАЛВО is a link
    // the user (or root) made to a folder of theirs that no one else may
    // write. The station records there; below it nothing is followed.
    QTemporaryDir home;
    QTemporaryDir bigDisk;
    const DiskLayout disk(home.path());
    QVERIFY(createFolder(disk.musicFolder()));
    const QString target = bigDisk.filePath(QStringLiteral("записи"));
    QVERIFY(QDir().mkdir(target));
    // The mode is set outright because the one mkdir() gives depends on the umask, and a folder
    // that others may write to is refused, as in the "recordings, live" row above.
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0755), 0);
    QVERIFY(QFile::link(target, QDir::cleanPath(disk.recordingsFolder())));
    const QString stem = QStringLiteral("2смена-1поток-14кабинет-5.3.2024-09-07-03");

    DiskLayout::ShiftFiles shift = disk.createShiftFiles(stem);
    CreatedFile answer = disk.createAnswerFile(QStringLiteral("9"), QStringLiteral("Петров.mp3"));
    QVERIFY(shift.ok());
    QVERIFY(answer.ok());
    // The path returned goes through the link by its usual name, while the next two checks find
    // the same files at the target.
    QCOMPARE(shift.recording.path(), disk.shiftRecordingPath(stem));
    QVERIFY(QFileInfo::exists(target + QLatin1Char('/') + stem + QStringLiteral(".mp3")));
    QVERIFY(QFileInfo::exists(target + QStringLiteral("/9/Петров.mp3")));
    QVERIFY(appendReportLine(shift.report.path(), QStringLiteral("1) строка")));
    QCOMPARE(testsupport::readText(target + QStringLiteral("/ОТЧЕТ-") + stem + QStringLiteral(".txt")),
             QStringLiteral("1) строка\n"));
    // The paths the window shows stay below the home as it is named.
    QCOMPARE(disk.shown(shift.recording.path()),
             QStringLiteral("/Музыка/ТАЛВО/") + stem + QStringLiteral(".mp3"));
}

void TestDiskLayout::discardRemovesOnlyItsOwnFile()
{
    QTemporaryDir dir;
    // createNewIn() works relative to this open folder; the path handed to it besides is the
    // folder's name. The test owns the descriptor and closes it at the end.
    const int folder = openFolder(dir.path());
    QVERIFY(folder >= 0);
    CreatedFile mine = createNewIn(folder, dir.path(), QStringLiteral("a.mp3"));
    QVERIFY(mine.ok());
    mine.discard();
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a.mp3"))));

    // The name now leads to another file: that one stays.
    CreatedFile replaced = createNewIn(folder, dir.path(), QStringLiteral("b.mp3"));
    QVERIFY(replaced.ok());
    // Made, removed and made again: the name is the same but the file behind it is not. A
    // discard() that went by the name alone would delete the second file.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("b.mp3"))));
    QFile other(dir.filePath(QStringLiteral("b.mp3")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    replaced.discard();
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("b.mp3"))));
    ::close(folder);
}

void TestDiskLayout::homeFallsBackToPasswordDatabase()
{
    // TempHome points HOME at a temporary folder, which the next line confirms; without that the
    // comparison with the account's home further down would mean nothing.
    testsupport::TempHome home;
    QCOMPARE(homeFolder(), home.path());
    const QByteArray saved = qgetenv("HOME");
    qunsetenv("HOME");
    const QString fromPasswd = homeFolder();
    // A variable set to nothing is a different case from one that is not set, and both must lead
    // to the password database.
    qputenv("HOME", "");
    const QString fromEmpty = homeFolder();
    qputenv("HOME", saved);
    // Checked only now because a failing QVERIFY returns at once; placed earlier it would leave
    // HOME changed for the tests that follow.
    QVERIFY(!fromPasswd.isEmpty());
    QVERIFY(fromPasswd != home.path());
    QVERIFY(QFileInfo(fromPasswd).isAbsolute());
    QCOMPARE(fromEmpty, fromPasswd);
}

void TestDiskLayout::twoHomesByRule_data()
{
    QTest::addColumn<QByteArray>("stateHome"); // XDG_STATE_HOME
    QTest::addColumn<QString>("sessionState");
    QTest::newRow("XDG state home")
        << QByteArray("/var/state") << QStringLiteral("/var/state/vorarezididez");
    QTest::newRow("none") << QByteArray() << QStringLiteral("/elsewhere/.local/state/vorarezididez");
    // The XDG rules accept absolute paths only, so "state" counts as not set and the folder falls
    // back to ".local/state" below HOME.
    QTest::newRow("relative: not taken")
        << QByteArray("state") << QStringLiteral("/elsewhere/.local/state/vorarezididez");
}

void TestDiskLayout::twoHomesByRule()
{
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, sessionState);
    // Taken before HOME changes, to be compared with the value read afterwards.
    const QString account = accountHome();
    QVERIFY(QFileInfo(account).isAbsolute());
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    qputenv("HOME", "/elsewhere");
    qputenv("XDG_STATE_HOME", stateHome);
    const QString session = homeFolder();
    const QString sessionStateNow = sessionStateFolder();
    const QString accountNow = accountHome();
    const QString accountState = accountStateFolder();
    qputenv("HOME", savedHome);
    // An empty saved value covers both not set and set to nothing, and either way the variable is
    // removed.
    if (savedState.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", savedState);
    // The recordings and their state follow HOME; the lock's and the mark's
    // folders do not move with it.
    QCOMPARE(session, QStringLiteral("/elsewhere"));
    QCOMPARE(sessionStateNow, sessionState);
    QCOMPARE(accountNow, account);
    // This must hold in the "/var/state" row too: the account's state folder follows neither HOME
    // nor XDG_STATE_HOME.
    QCOMPARE(accountState, account + QStringLiteral("/.local/state/vorarezididez"));
}

// The guiless main starts a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestDiskLayout)
#include "tst_disk_layout.moc"
