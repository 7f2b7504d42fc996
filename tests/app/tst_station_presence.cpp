// A shift that a live station is recording, as the hand-over program meets
// it: HOME is the password database's home, ~/Музыка/ТАЛВО a link to a folder
// elsewhere, and the technician names the report by the link, by the folder
// it leads to, or bare from inside the folder. Every way finds the recording
// going on; once the shift has ended, it is copied.
#include "app/real_station.h"
#include "app/station_lock.h"
#include "handover/program_run.h"
#include "support/private_mounts.h"

#include "records/home_folders.h"
#include "records/journal_hold.h"
#include "records/shift_journal.h"

#include <QApplication>
#include <QtTest>

#include <unistd.h>

using namespace testsupport;

namespace {

// Set by main: the test runs in a mount namespace of its own and may mount.
bool g_canMount = false;

// The hand-over run as the technician runs it while the station's event
// loop goes on, as it would in a process of its own.
ProgramRun runBeside(const QStringList &args, const QString &folder)
{
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    QSignalSpy finished(&p, SIGNAL(finished(int)));
    p.start(QStringLiteral(HANDOVER_PROGRAM), args);
    if (!finished.wait(120000))
        return {};
    return runOf(p);
}

// A station on the real programs and the test's sound server that uses the
// HOME it finds, as one started in the operator's session does.
struct SessionStation : RealSound, Station {
    SessionStation() : RealSound({}), Station(false) {}
};

} // namespace

class TestStationPresence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordingSeenByAnyPath_data();
    void recordingSeenByAnyPath();
    void capturesHoldNoLock();
    void finishedShiftIsCopied();
    void cleanupTestCase();

private:
    // Where the technician points, and from which working folder.
    QString reportBy(const QString &way, QString *folder) const;

    std::unique_ptr<Tmpfs> m_home; // over the password database's home
    std::unique_ptr<EnvOverride> m_homeVariable;
    QTemporaryDir m_realFolder;    // what ~/Музыка/ТАЛВО leads to
    QTemporaryDir m_stick;         // where the refused copies were aimed
    StationLock m_lock;            // as the station's start-up takes it
    std::unique_ptr<SessionStation> m_station;
    QString m_linkFolder;
    QString m_reportName;
};

void TestStationPresence::initTestCase()
{
    if (!g_canMount)
        QSKIP("needs root in a mount namespace of its own, to lay a scratch disk over the "
              "password database's home");
    const QString home = recording::accountHome();
    QVERIFY(!home.isEmpty());
    m_home = std::make_unique<Tmpfs>(home, "size=64m,mode=0700");
    QVERIFY(m_home->mounted());
    m_homeVariable = std::make_unique<EnvOverride>("HOME", QFile::encodeName(home));
    QVERIFY(m_realFolder.isValid());
    QVERIFY(QDir(home).mkpath(QStringLiteral("Музыка")));
    m_linkFolder = home + QStringLiteral("/Музыка/ТАЛВО");
    QVERIFY(QFile::link(m_realFolder.path(), m_linkFolder));
    QCOMPARE(m_lock.acquire(), StationLock::State::Taken);

    m_station = std::make_unique<SessionStation>();
    SessionStation &s = *m_station;
    QVERIFY(s.ready);
    QCOMPARE(s.app->disk.recordingsFolder(), m_linkFolder + QLatin1Char('/'));
    realReady(s);
    startShift(s);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Иванов Иван"));
    QVERIFY(waitForSound(s, s.app->LabelStudentFileAddress, 1.5));
    stopAnswer(s);
    QTest::qWait(1100); // the next answer's file gets another second in its name
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    QVERIFY(waitForSound(s, s.app->LabelStudentFileAddress, 1));
    m_reportName = QFileInfo(s.app->result).fileName();
    QVERIFY(QFileInfo::exists(m_realFolder.filePath(m_reportName)));
}

void TestStationPresence::recordingSeenByAnyPath_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("command");
    for (const char *way : {"link", "target", "bare name"})
        for (const char *command : {"--check", "--export", "--restore"})
            QTest::addRow("%s %s", way, command) << way << command;
}

QString TestStationPresence::reportBy(const QString &way, QString *folder) const
{
    folder->clear();
    if (way == QLatin1String("link"))
        return m_linkFolder + QLatin1Char('/') + m_reportName;
    if (way == QLatin1String("target"))
        return m_realFolder.filePath(m_reportName);
    // cd ~/Музыка/ТАЛВО: the working folder is the one the link leads to.
    *folder = m_linkFolder;
    return m_reportName;
}

void TestStationPresence::recordingSeenByAnyPath()
{
    QFETCH(QString, way);
    QFETCH(QString, command);
    QString folder;
    const QString report = reportBy(way, &folder);
    QStringList args{command, report};
    if (command == QLatin1String("--export"))
        args << m_stick.path();
    if (command == QLatin1String("--restore"))
        args << QStringLiteral("1");
    const ProgramRun r = runBeside(args, folder);
    const QString said = r.out + r.err;
    QVERIFY2(r.status == 1, qPrintable(QString::number(r.status) + QLatin1Char('\n') + said));
    QVERIFY2(!said.contains(QStringLiteral("прервана сбоем")), qPrintable(said));
    if (command == QLatin1String("--check")) {
        QVERIFY2(r.out.contains(QStringLiteral("Итог: смена ещё записывается")), qPrintable(said));
        QVERIFY2(r.out.contains(QStringLiteral("запись ещё идёт")), qPrintable(said));
    } else {
        QVERIFY2(r.err.contains(QStringLiteral("Смена ещё записывается")), qPrintable(said));
    }
    // A refused copy leaves nothing behind, and a refused restore no file.
    QCOMPARE(QDir(m_stick.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
    QCOMPARE(QDir(m_realFolder.filePath(QStringLiteral("9_А")))
                 .entryList(QDir::Files | QDir::NoDotAndDotDot)
                 .size(),
             2);
}

void TestStationPresence::capturesHoldNoLock()
{
    QVERIFY(m_station);
    const QString journal =
        recording::journalPathForReport(m_realFolder.filePath(m_reportName));
    QCOMPARE(recording::journalLock(journal), recording::JournalLock::Held);
    // The station's captures run; none of them keeps the journal open, so
    // none could hold its lock past the station's end.
    const QString real = QFileInfo(journal).canonicalFilePath();
    // The station's captures, by the HOME they inherited.
    QStringList children;
    for (const char *name : {"arecord", "lame", "ffmpeg"})
        for (int pid : processIds(QLatin1String(name)))
            children << QStringLiteral("/proc/%1").arg(pid);
    QVERIFY2(children.size() >= 2, qPrintable(children.join(QLatin1Char(' '))));
    int seen = 0;
    for (const QString &child : children)
        for (const QFileInfo &fd : QDir(child + QStringLiteral("/fd"))
                                       .entryInfoList(QDir::AllEntries | QDir::System |
                                                      QDir::NoDotAndDotDot)) {
            ++seen;
            QVERIFY2(fd.symLinkTarget() != real, qPrintable(child));
        }
    QVERIFY(seen > 0); // their descriptors were read at all
}

void TestStationPresence::finishedShiftIsCopied()
{
    QVERIFY(m_station);
    SessionStation &s = *m_station;
    stopAnswer(s);
    stopShift(s);
    QString folder;
    const QString report = reportBy(QStringLiteral("bare name"), &folder);
    const ProgramRun check = runBeside({QStringLiteral("--check"), report}, folder);
    const QString said = check.out + check.err;
    QVERIFY2(!said.contains(QStringLiteral("записывается")) &&
                 !said.contains(QStringLiteral("запись ещё идёт")) &&
                 !said.contains(QStringLiteral("прервана сбоем")),
             qPrintable(said));
    QCOMPARE(recording::journalLock(recording::journalPathForReport(
                 m_realFolder.filePath(m_reportName))),
             recording::JournalLock::Free);
    // The same stick the refused copies were aimed at takes the shift now.
    const ProgramRun copy =
        runBeside({QStringLiteral("--export"), report, m_stick.path()}, folder);
    // Read back through memory from a folder, not a stick (3), or with the
    // check's remarks (4): written all the same.
    QVERIFY2((copy.status == 0 || copy.status == 3 || copy.status == 4) &&
                 copy.out.contains(QStringLiteral("Лист сдачи")),
             qPrintable(QString::number(copy.status) + QLatin1Char('\n') + copy.out + copy.err));
}

void TestStationPresence::cleanupTestCase()
{
    m_station.reset();
}

int main(int argc, char **argv)
{
    // A mount namespace of its own, made before Qt starts any thread, lets
    // the test lay a scratch disk over the home without touching the machine.
    g_canMount = enterPrivateMountNamespace();
    QApplication app(argc, argv);
    TestStationPresence test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_station_presence.moc"
