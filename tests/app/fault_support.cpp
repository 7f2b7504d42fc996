#include "app/fault_support.h"

#include "capture/process_launcher.h"
#include "records/shift_journal.h"
#include "support/child_word.h"

#include <QCryptographicHash>

#include <pwd.h>
#include <unistd.h>

namespace testsupport {

namespace {

bool g_canMount = false;
QString g_testProgram;

} // namespace

bool canMount()
{
    return g_canMount;
}

QString testProgram()
{
    return g_testProgram;
}

int pulseSandbox(const QString &action, const QString &dir)
{
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
    script.setProcessEnvironment(env);
    script.start(QStringLiteral(STATION_TEST_SOURCE_DIR "/sound/pulse-sandbox.sh"), {action, dir});
    return script.waitForFinished(30000) ? script.exitCode() : -1;
}

QString textsSince(const ModalAnswerer &boxes, int from)
{
    return boxes.seenTexts().mid(from).join(QStringLiteral(" | "));
}

bool startStationChild(QProcess &child, const QString &mode, const QByteArray &until,
                       const QProcessEnvironment &env)
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setProcessEnvironment(env);
    child.start(testProgram(), {mode});
    return child.waitForStarted() && waitForChildWord(child, until);
}

void checkJournalEnds(const QString &report, int recovered)
{
    const QDir recordings = QFileInfo(report).dir();
    const recording::JournalReading journal =
        recording::readJournal(recording::journalPathForReport(report));
    QVERIFY(journal.opened);
    QVERIFY(recording::unfinishedRecordings(journal.records).isEmpty());
    QStringList ended;
    int recoveredSeen = 0;
    for (const recording::JournalRecord &r : journal.records) {
        if (r.event != recording::JournalRecord::Event::End)
            continue;
        ended << r.file;
        recoveredSeen += r.recovered ? 1 : 0;
        QFile file(recordings.filePath(r.file));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(r.file));
        QCOMPARE(r.sha256, QString::fromLatin1(
                               QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                   .toHex()));
        QCOMPARE(r.size, file.size());
        const double probed = mediaDurationSeconds(file.fileName());
        QVERIFY2(probed > 1 && qAbs(r.lengthMs / 1000.0 - probed) < 0.1,
                 qPrintable(QStringLiteral("%1: journal %2 ms, ffprobe %3 s")
                                .arg(r.file)
                                .arg(r.lengthMs)
                                .arg(probed)));
    }
    QCOMPARE(ended.size(), 3);
    QCOMPARE(ended.removeDuplicates(), 0);
    QCOMPARE(recoveredSeen, recovered);
}

QString recordingsOf(const TempHome &home)
{
    return home.path() + QStringLiteral("/Музыка/ТАЛВО");
}

QStringList answerFiles(const TempHome &home)
{
    const QDir folder(recordingsOf(home) + QStringLiteral("/9_А"));
    QStringList files;
    for (const QString &name : folder.entryList(QDir::Files, QDir::Time | QDir::Reversed))
        files << folder.filePath(name);
    return files;
}

QString reportOf(const TempHome &home)
{
    const QDir recordings(recordingsOf(home));
    return recordings.filePath(
        recordings.entryList({QStringLiteral("ОТЧЕТ-*.txt")}, QDir::Files).value(0));
}

QString shiftOf(const TempHome &home)
{
    const QDir recordings(recordingsOf(home));
    return recordings.filePath(recordings.entryList({QStringLiteral("*.mp3")}, QDir::Files).value(0));
}

QString capturesRunning()
{
    QStringList running;
    for (const char *name : {"arecord", "lame", "ffmpeg", "ffplay"}) {
        for (int pid : processIds(QLatin1String(name))) {
            // With what it reads and writes, to tell which one it is.
            running << QStringLiteral("%1 %2 (%3 > %4)")
                           .arg(QLatin1String(name))
                           .arg(pid)
                           .arg(descriptorTarget(pid, 0), descriptorTarget(pid, 1));
        }
    }
    return running.join(QStringLiteral(", "));
}

QString descriptorTarget(int pid, int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd));
}

bool finishedByLame(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(600).contains("Info");
}

FaultTestStart::FaultTestStart(int argc, char **argv)
    : m_mode(argc > 1 ? QByteArray(argv[1]) : QByteArray()),
      m_child(m_mode.endsWith("-child") || m_mode == "--second-start")
{
    // Read while /proc/self/exe still names the file as this root sees it.
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    g_testProgram = length > 0 ? QFile::decodeName(QByteArray(self, int(length)))
                               : QFile::decodeName(argv[0]);
    if (m_child) {
        recording::openStandardDescriptors();
        // A child ends with _exit, as the station does, so its temporary
        // folders would outlive it: it makes them in the home that the test
        // made for it, which the test removes.
        const QByteArray home = qgetenv("HOME");
        if (!home.isEmpty() && QDir().mkpath(QFile::decodeName(home + "/tmp")))
            qputenv("TMPDIR", home + "/tmp");
        return;
    }
    // A mount namespace of its own, made before Qt starts any thread, lets
    // the tests mount small or read-only disks without touching the machine.
    g_canMount = enterPrivateMountNamespace();
    // The stations of this run lock the user's home from the password
    // database and keep their capture mark below it: a scratch disk there
    // keeps them apart from any other run on the machine.
    const passwd *pw = getpwuid(getuid());
    if (g_canMount && pw && pw->pw_dir)
        m_ownHome.reset(new Tmpfs(QFile::decodeName(pw->pw_dir), "size=1m,mode=0755"));
}

FaultTestStart::~FaultTestStart() = default;

} // namespace testsupport
