// Links planted in the recordings folder by anyone who may write there, at
// the names the station is about to use: the shift's recording and report
// (their names are predictable to the second), an answer's file and a class
// folder. Whether a link leads nowhere or to a real file or folder outside,
// every recording is still made, inside the recordings folder, and nothing
// outside it is created or changed.
#include "app/real_station.h"

#include "records/disk_layout.h"

#include <QDirIterator>
#include <QtTest>

using namespace testsupport;

namespace {

// Seconds ahead for which links are planted: the station's clock reading
// falls within them however slowly the test runs.
constexpr int kSecondsAhead = 60;

// Everything below `root` with its kind, size and contents (files) or link
// target (links), to compare before and after.
QStringList stateBelow(const QString &root)
{
    QStringList state;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        if (f.isSymLink())
            state << f.filePath() + QStringLiteral(" -> ") + f.symLinkTarget();
        else if (f.isDir())
            state << f.filePath() + QStringLiteral("/");
        else
            state << f.filePath() + QStringLiteral(" = ") + readText(f.filePath());
    }
    state.sort();
    return state;
}

// Links at the shift's two names for every second from now on.
QStringList plantShiftLinks(const recording::DiskLayout &disk, bool recording, bool report,
                            const QString &target)
{
    QStringList links;
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = -1; s <= kSecondsAhead; ++s) {
        const QDateTime t = now.addSecs(s);
        const QString stem = recording::shiftStem(QStringLiteral("2"), QStringLiteral("1"),
                                                  QStringLiteral("14"), t.date(), t.time());
        if (recording)
            links << disk.shiftRecordingPath(stem);
        if (report)
            links << disk.shiftReportPath(stem);
    }
    for (const QString &link : links)
        QFile::link(target, link);
    return links;
}

// Links at an answer's names in an existing class folder.
QStringList plantAnswerLinks(const QString &folder, const QString &name, const QString &target)
{
    QStringList links;
    const QTime now = QTime::currentTime();
    for (int s = -1; s <= kSecondsAhead; ++s)
        links << folder + QLatin1Char('/') + recording::answerFileName(name, now.addSecs(s), false);
    for (const QString &link : links)
        QFile::link(target, link);
    return links;
}

// The file is the station's own: a file, not a link, inside the recordings
// folder (no link on the way there either), holding at least `bytes`.
void verifyInside(const QString &file, const QString &recordings, qint64 bytes)
{
    const QFileInfo info(file);
    QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(file));
    QVERIFY2(info.canonicalFilePath() == info.absoluteFilePath(), qPrintable(file));
    QVERIFY2(info.canonicalFilePath().startsWith(recordings), qPrintable(file));
    QVERIFY2(info.size() >= bytes, qPrintable(file + QStringLiteral(": %1").arg(info.size())));
}

} // namespace

class TestPlantedLinks : public QObject
{
    Q_OBJECT

private slots:
    void withStandIns_data();
    void withStandIns();
    void withTheRealPrograms();
};

void TestPlantedLinks::withStandIns_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("live");
    for (const char *where : {"shift recording", "shift report", "answer", "class folder"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, dangling").arg(QLatin1String(where))))
            << where << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, live").arg(QLatin1String(where))))
            << where << true;
    }
}

void TestPlantedLinks::withStandIns()
{
    QFETCH(QString, where);
    QFETCH(bool, live);
    StandInPath path;
    Station s;
    ExampleApp &a = *s.app;
    acceptSoundTest(s);
    QCOMPARE(phaseOf(a), QStringLiteral("Ready"));

    QTemporaryDir outside;
    const QString targetFile = outside.filePath(QStringLiteral("file"));
    const QString targetFolder = outside.filePath(QStringLiteral("folder"));
    if (live) {
        QFile keep(targetFile);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("keep");
        keep.close();
        QVERIFY(QDir().mkdir(targetFolder));
    }
    const QString classFolder = a.disk.classFolder(QStringLiteral("9"));
    QStringList links;
    if (where == QLatin1String("shift recording") || where == QLatin1String("shift report"))
        links = plantShiftLinks(a.disk, where == QLatin1String("shift recording"),
                                where == QLatin1String("shift report"), targetFile);
    if (where == QLatin1String("answer")) {
        QVERIFY(QDir().mkpath(classFolder));
        links = plantAnswerLinks(classFolder, QStringLiteral("Петров"), targetFile);
    }
    if (where == QLatin1String("class folder")) {
        QVERIFY(QFile::link(targetFolder, classFolder));
        links << classFolder;
    }
    const QStringList outsideBefore = stateBelow(outside.path());
    QStringList linksBefore;
    for (const QString &link : links)
        linksBefore << QFileInfo(link).symLinkTarget();

    startShift(s);
    QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));
    startAnswer(s, QStringLiteral("9"), QStringLiteral("Петров"));
    QCOMPARE(phaseOf(a), QStringLiteral("Answering"));
    const QString answer = shownFile(s, a.LabelStudentFileAddress);
    const QString shift = shownFile(s, a.LabelMainFileAddress);
    stopAnswer(s);
    const QString report = a.result;
    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
    QCOMPARE(phaseOf(a), QStringLiteral("Ready"));

    const QString recordings = QDir(a.disk.recordingsFolder()).canonicalPath() + QLatin1Char('/');
    verifyInside(shift, recordings, recording::minimumAudioBytes);
    verifyInside(answer, recordings, recording::minimumAudioBytes);
    verifyInside(report, recordings, 1);
    QVERIFY(readText(report).startsWith(QStringLiteral("1) Петров - 9 класс - Начало: ")));
    QCOMPARE(readText(report).count(QLatin1Char('\n')), 1);

    QCOMPARE(stateBelow(outside.path()), outsideBefore);
    QStringList linksAfter;
    for (const QString &link : links)
        linksAfter << QFileInfo(link).symLinkTarget();
    QCOMPARE(linksAfter, linksBefore);
}

void TestPlantedLinks::withTheRealPrograms()
{
    // Every kind of link at once, dangling, with the real capture programs:
    // a second answer goes to a class whose folder is real but whose answer
    // names are taken by links.
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;
    realReady(s);
    QCOMPARE(phaseOf(a), QStringLiteral("Ready"));
    QTemporaryDir outside;
    const QString nowhere = outside.filePath(QStringLiteral("nowhere"));
    QStringList links = plantShiftLinks(a.disk, true, true, nowhere);
    QVERIFY(QFile::link(nowhere, a.disk.classFolder(QStringLiteral("9"))));
    QVERIFY(QDir().mkpath(a.disk.classFolder(QStringLiteral("10"))));
    links << plantAnswerLinks(a.disk.classFolder(QStringLiteral("10")), QStringLiteral("Петров"),
                              nowhere);

    startShift(s);
    QStringList answers;
    for (const QString &className : {QStringLiteral("9"), QStringLiteral("10")}) {
        startAnswer(s, className, QStringLiteral("Петров"));
        QCOMPARE(phaseOf(a), QStringLiteral("Answering"));
        answers << shownFile(s, a.LabelStudentFileAddress);
        QVERIFY(waitForSound(s, a.LabelStudentFileAddress, 1));
        stopAnswer(s);
    }
    const QString shift = shownFile(s, a.LabelMainFileAddress);
    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);

    const QString recordings = QDir(a.disk.recordingsFolder()).canonicalPath() + QLatin1Char('/');
    for (const QString &file : answers + QStringList{shift}) {
        verifyInside(file, recordings, kSecondOfSound / 2);
        QVERIFY2(mediaDurationSeconds(file) > 0.5, qPrintable(file));
        QVERIFY(meanVolumeDb(file) > -40);
    }
    verifyInside(a.result, recordings, 1);
    QCOMPARE(readText(a.result).count(QLatin1Char('\n')), 2);
    QVERIFY(stateBelow(outside.path()).isEmpty());
    for (const QString &link : links)
        QCOMPARE(QFileInfo(link).symLinkTarget(), nowhere);
}

QTEST_MAIN(TestPlantedLinks)
#include "tst_planted_links.moc"
