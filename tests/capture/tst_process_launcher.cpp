// The launcher and the four operations, seen from the programs' side: small
// shell stand-ins, the only programs on PATH, write down the arguments they
// received and what their standard input and output are, so the tests can
// pin exactly what arecord, lame, ffmpeg and ffplay are given, and which
// processes a stop reaches.

#include "capture/external_tools.h"
#include "capture/process_end.h"
#include "capture/process_launcher.h"

#include "support/process_wait.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace recording;
using testsupport::waitForExit;

namespace {

// What every stand-in does first: note its arguments (NUL-separated, so any
// character survives), its stdin and stdout, then run `body`, and finally
// leave a ".done" marker so the test knows the notes are complete.
QByteArray standInScript(const QByteArray &name, const QByteArray &body)
{
    return "#!/bin/bash\n"
           "PATH=/usr/bin:/bin\n"
           "log=\"$STANDIN_LOG/" +
           name +
           "\"\n"
           "printf '%s\\0' \"$@\" > \"$log.args.tmp\" && mv \"$log.args.tmp\" \"$log.args\"\n"
           "readlink /proc/$$/fd/0 > \"$log.stdin\"\n"
           "readlink /proc/$$/fd/1 > \"$log.stdout\"\n"
           "echo $$ > \"$log.pid\"\n" +
           body + "\ntouch \"$log.done\"\n";
}

// The state letter of /proc/<pid>/stat, or 0 when the process is gone.
char procState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int paren = line.lastIndexOf(')');
    return paren >= 0 && paren + 2 < line.size() ? line.at(paren + 2) : char(0);
}

pid_t procParent(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const int paren = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(paren + 2).split(' ');
    return fields.size() > 1 ? static_cast<pid_t>(fields.at(1).toInt()) : -1;
}

// True when the test process has no child at all, running or zombie: every
// fork the launcher made has been waited for.
bool noChildren()
{
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

enum Breakage { Missing, NotExecutable, NotAProgram };

// The descriptor numbers `pid` holds open.
QList<int> openDescriptors(pid_t pid)
{
    QList<int> fds;
    const QStringList entries = QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                    .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries)
        fds << entry.toInt();
    std::sort(fds.begin(), fds.end());
    return fds;
}

// True while a process with this id runs and is no zombie, whoever it is.
bool idRuns(pid_t pid)
{
    const char state = procState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

QStringList strings(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list << QString::fromUtf8(item);
    return list;
}

} // namespace

Q_DECLARE_METATYPE(Breakage)

class TestProcessLauncher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void argumentLists_data();
    void argumentLists();
    void pipelineCarriesArecordOutputToLame();
    void detachedLaunchLeavesNoChild();
    void brokenProgram_data();
    void brokenProgram();
    void stopsOnlyItsOwn_data();
    void stopsOnlyItsOwn();
    void reusedIdIsNotSignalled_data();
    void reusedIdIsNotSignalled();
    void handleSeesZombiesAsEnded_data();
    void handleSeesZombiesAsEnded();
    void childGetsOnlyItsDescriptors_data();
    void childGetsOnlyItsDescriptors();
    void waitForExitKeepsEventsFlowing();
    void endIsToldAsAnEvent();
    void describeProgram_data();
    void describeProgram();

private:
    QString logPath(const QString &name, const QString &suffix) const
    {
        return m_logDir.filePath(name + QLatin1Char('.') + suffix);
    }
    QByteArray logFile(const QString &name, const QString &suffix) const
    {
        QFile file(logPath(name, suffix));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }
    QStringList receivedArguments(const QString &name) const
    {
        QFile file(logPath(name, QStringLiteral("args")));
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no arguments written>")};
        QList<QByteArray> parts = file.readAll().split('\0');
        parts.removeLast(); // after the final terminator
        QStringList arguments;
        for (const QByteArray &part : parts)
            arguments << QFile::decodeName(part);
        return arguments;
    }
    bool done(const QString &name) const
    {
        return QFileInfo::exists(logPath(name, QStringLiteral("done")));
    }
    bool done(const char *name) const { return done(QString::fromLatin1(name)); }
    void installStandIn(const QString &name, const QByteArray &body);
    void breakStandIn(const QString &name, Breakage breakage);

    QTemporaryDir m_root;
    QDir m_bin;
    QDir m_logDir;
    QByteArray m_savedPath;
    QString m_outputPath;
    int m_stdinWriteEnd = -1;
};

void TestProcessLauncher::initTestCase()
{
    QVERIFY(m_root.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("state"))));
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("bin")));
    m_bin = QDir(m_root.filePath(QStringLiteral("bin")));
    m_savedPath = qgetenv("PATH");
    // Only the stand-ins can be found, so a missing stand-in is a missing
    // program; the first entry does not exist at all, which the lookup must
    // step over.
    qputenv("PATH", QFile::encodeName(m_root.filePath(QStringLiteral("no-such-folder"))) + ':' +
                        QFile::encodeName(m_bin.path()));
    // A path no shell could take literally: were one involved, the quotes,
    // the $( ) and the ; would change it.
    m_outputPath = m_root.filePath(QStringLiteral("Иванов И. 'билет 3' $(touch x); \"b\".mp3"));
    // The test's own stdin becomes a pipe (ctest may already give it the
    // null device), so a program that merely inherited it would show.
    int fds[2];
    QCOMPARE(pipe(fds), 0);
    QVERIFY(dup2(fds[0], STDIN_FILENO) == STDIN_FILENO);
    close(fds[0]);
    m_stdinWriteEnd = fds[1];
}

void TestProcessLauncher::cleanupTestCase()
{
    qputenv("PATH", m_savedPath);
    close(m_stdinWriteEnd);
}

void TestProcessLauncher::init()
{
    // Fresh notes and intact stand-ins for every case.
    const QString logs =
        m_root.filePath(QStringLiteral("log-%1").arg(QLatin1String(QTest::currentTestFunction())));
    QDir(logs).removeRecursively();
    QVERIFY(QDir().mkpath(logs));
    m_logDir = QDir(logs);
    qputenv("STANDIN_LOG", QFile::encodeName(logs));
    QFile::remove(m_outputPath);

    // arecord's stand-in sends 100 KB of random bytes, kept in ".sent", down
    // its standard output; lame's copies its input into its last argument.
    installStandIn(QStringLiteral("arecord"), "head -c 100000 /dev/urandom | tee \"$log.sent\"");
    installStandIn(QStringLiteral("lame"), "cat > \"${@: -1}\"");
    installStandIn(QStringLiteral("ffmpeg"), "");
    installStandIn(QStringLiteral("ffplay"), "");
    // The holder runs until released, or until the test's folder is gone
    // should a failed case never release it.
    installStandIn(
        QStringLiteral("holder"),
        "while [ ! -e \"$log.release\" ] && [ -d \"$STANDIN_LOG\" ]; do sleep 0.05; done");
}

void TestProcessLauncher::cleanup()
{
    usePidfds(true);
    // Whatever a case launched, the launcher has waited for every process
    // it forked itself.
    QVERIFY2(noChildren(), "a child of the test process was left unwaited");
}

void TestProcessLauncher::installStandIn(const QString &name, const QByteArray &body)
{
    QFile file(m_bin.filePath(name));
    file.remove();
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(standInScript(name.toUtf8(), body)) > 0);
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                QFileDevice::ExeGroup));
}

void TestProcessLauncher::breakStandIn(const QString &name, Breakage breakage)
{
    const QString path = m_bin.filePath(name);
    switch (breakage) {
    case Missing:
        QVERIFY(QFile::remove(path));
        break;
    case NotExecutable:
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        break;
    case NotAProgram: {
        // Executable, but neither a binary nor a script: exec itself fails.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("this is not a program\n");
        break;
    }
    }
}

void TestProcessLauncher::argumentLists_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("expectedStdin"); // "null" or "pipe"

    const QString out = m_outputPath;
    QTest::newRow("capture: arecord")
        << "capture"
        << "arecord" << strings({"--format=cd", "--file-type", "raw"}) << "null";
    QTest::newRow("capture: lame") << "capture"
                                   << "lame" << (strings({"-r", "-"}) << out) << "pipe";
    QTest::newRow("answer: ffmpeg")
        << "answer"
        << "ffmpeg"
        << (strings({"-f", "pulse", "-i", "default", "-ac", "2", "-flush_packets", "1", "-y"}) << out)
        << "null";
    QTest::newRow("playback: ffplay")
        << "playback"
        << "ffplay" << (strings({"-v", "0", "-nodisp", "-autoexit"}) << out) << "null";
}

void TestProcessLauncher::argumentLists()
{
    QFETCH(QString, operation);
    QFETCH(QString, program);
    QFETCH(QStringList, expected);
    QFETCH(QString, expectedStdin);

    pid_t pid = -1;
    if (operation == QLatin1String("capture")) {
        const Pipeline pipeline = startCapturePipeline(m_outputPath);
        QVERIFY(pipeline.started());
        QVERIFY(pipeline.failedProgram().isEmpty());
        pid = program == QLatin1String("lame") ? pipeline.lame.pid : pipeline.arecord.pid;
        // Let both halves finish before the next case replaces the notes.
        QTRY_VERIFY_WITH_TIMEOUT(done("lame") && done("arecord"), 30000);
    } else {
        const Launch launch = operation == QLatin1String("answer")
                                  ? startAnswerCapture(m_outputPath)
                                  : startPlayback(m_outputPath);
        QVERIFY(launch.started);
        QCOMPARE(launch.program, program);
        QCOMPARE(launch.error, 0);
        pid = launch.pid;
    }
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(done(program), 30000);

    QCOMPARE(receivedArguments(program), expected);
    const QByteArray stdinTarget = logFile(program, QStringLiteral("stdin"));
    if (expectedStdin == QLatin1String("null"))
        QCOMPARE(stdinTarget, QByteArray("/dev/null"));
    else
        QVERIFY2(stdinTarget.startsWith("pipe:"), stdinTarget.constData());
    // The pid reported is the program's own, not that of a helper process.
    QCOMPARE(logFile(program, QStringLiteral("pid")), QByteArray::number(pid));
}

void TestProcessLauncher::pipelineCarriesArecordOutputToLame()
{
    const Pipeline pipeline = startCapturePipeline(m_outputPath);
    QVERIFY(pipeline.started());

    // arecord ends after its 100 KB; lame sees the end of its input only
    // when no one else holds the pipe's write end, and then ends too.
    QTRY_VERIFY_WITH_TIMEOUT(!pipeline.arecord.alive(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!pipeline.lame.alive(), 30000);
    QVERIFY(done("lame"));

    // One and the same pipe joins arecord's stdout to lame's stdin.
    const QByteArray arecordOut = logFile(QStringLiteral("arecord"), QStringLiteral("stdout"));
    QVERIFY2(arecordOut.startsWith("pipe:"), arecordOut.constData());
    QCOMPARE(logFile(QStringLiteral("lame"), QStringLiteral("stdin")), arecordOut);
    // lame's stdout is the tools' log, not the pipe.
    QCOMPARE(QString::fromLocal8Bit(logFile(QStringLiteral("lame"), QStringLiteral("stdout"))),
             m_root.filePath(QStringLiteral("state/vorarezididez/tools.log")));

    QFile sent(logPath(QStringLiteral("arecord"), QStringLiteral("sent")));
    QVERIFY(sent.open(QIODevice::ReadOnly));
    const QByteArray sentBytes = sent.readAll();
    QCOMPARE(sentBytes.size(), 100000);
    QFile received(m_outputPath);
    QVERIFY(received.open(QIODevice::ReadOnly));
    QVERIFY(received.readAll() == sentBytes);
}

void TestProcessLauncher::detachedLaunchLeavesNoChild()
{
    const Launch launch = launchDetached(QStringLiteral("holder"), {});
    QVERIFY(launch.started);
    QVERIFY(launch.alive());
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo::exists(logPath(QStringLiteral("holder"), QStringLiteral("pid"))), 30000);
    QCOMPARE(logFile(QStringLiteral("holder"), QStringLiteral("pid")),
             QByteArray::number(launch.pid));
    // The program runs, yet it is not our child and the helper process in
    // between has already been waited for.
    QVERIFY(procParent(launch.pid) != getpid());
    QVERIFY(noChildren());
    QCOMPARE(logFile(QStringLiteral("holder"), QStringLiteral("stdin")), QByteArray("/dev/null"));

    QFile release(logPath(QStringLiteral("holder"), QStringLiteral("release")));
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    QTRY_VERIFY_WITH_TIMEOUT(!launch.alive(), 30000);
    QVERIFY(done("holder"));
    QVERIFY(noChildren());
}

void TestProcessLauncher::brokenProgram_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("program");
    QTest::addColumn<Breakage>("breakage");
    QTest::addColumn<int>("expectedError");

    const struct {
        const char *operation;
        const char *program;
    } cases[] = {{"capture", "lame"},
                 {"capture", "arecord"},
                 {"answer", "ffmpeg"},
                 {"playback", "ffplay"}};
    const struct {
        Breakage breakage;
        const char *label;
        int error;
    } breakages[] = {{Missing, "missing", ENOENT},
                     {NotExecutable, "not executable", EACCES},
                     {NotAProgram, "not a program", ENOEXEC}};
    for (const auto &c : cases) {
        for (const auto &b : breakages) {
            QTest::newRow(qPrintable(
                QStringLiteral("%1 %2").arg(QLatin1String(c.program), QLatin1String(b.label))))
                << QString::fromLatin1(c.operation) << QString::fromLatin1(c.program) << b.breakage
                << b.error;
        }
    }
}

void TestProcessLauncher::brokenProgram()
{
    QFETCH(QString, operation);
    QFETCH(QString, program);
    QFETCH(Breakage, breakage);
    QFETCH(int, expectedError);

    breakStandIn(program, breakage);

    if (operation == QLatin1String("capture")) {
        const Pipeline pipeline = startCapturePipeline(m_outputPath);
        QVERIFY(!pipeline.started());
        QCOMPARE(pipeline.failedProgram(), program);
        QCOMPARE(pipeline.arecord.program, QStringLiteral("arecord"));
        QCOMPARE(pipeline.lame.program, QStringLiteral("lame"));
        if (program == QLatin1String("lame")) {
            QVERIFY(!pipeline.lame.started);
            QCOMPARE(pipeline.lame.error, expectedError);
            // arecord was never tried: no failure of its own, no process.
            QVERIFY(!pipeline.arecord.started);
            QCOMPARE(pipeline.arecord.error, 0);
            QCOMPARE(pipeline.arecord.pid, pid_t(-1));
        } else {
            QVERIFY(pipeline.lame.started);
            QVERIFY(!pipeline.arecord.started);
            QCOMPARE(pipeline.arecord.error, expectedError);
            QCOMPARE(pipeline.arecord.pid, pid_t(-1));
            // lame finds its input ended at once and leaves an empty file.
            QTRY_VERIFY_WITH_TIMEOUT(!pipeline.lame.alive(), 30000);
            QVERIFY(done("lame"));
            QCOMPARE(QFileInfo(m_outputPath).size(), qint64(0));
        }
        return;
    }

    Launch launch;
    if (operation == QLatin1String("answer"))
        launch = startAnswerCapture(m_outputPath);
    else
        launch = startPlayback(m_outputPath);
    QVERIFY(!launch.started);
    QCOMPARE(launch.program, program);
    QCOMPARE(launch.error, expectedError);
    QCOMPARE(launch.pid, pid_t(-1));
    QVERIFY(!launch.handle.isValid());
    QVERIFY(!launch.terminate());
}

void TestProcessLauncher::stopsOnlyItsOwn_data()
{
    QTest::addColumn<QString>("own"); // what the station stops

    QTest::newRow("shift capture") << "capture";
    QTest::newRow("answer capture") << "answer";
    QTest::newRow("playback") << "playback";
}

void TestProcessLauncher::stopsOnlyItsOwn()
{
    QFETCH(QString, own);

    // Every stand-in runs until it is stopped (or its notes are removed).
    const QByteArray untilStopped = "while [ -d \"$STANDIN_LOG\" ]; do sleep 0.05; done";
    installStandIn(QStringLiteral("arecord"),
                   "while [ -d \"$STANDIN_LOG\" ]; do head -c 4096 /dev/zero; sleep 0.05; done");
    installStandIn(QStringLiteral("ffmpeg"), untilStopped);
    installStandIn(QStringLiteral("ffplay"), untilStopped);

    // Programs of the same user that merely share a name, or part of one,
    // with what the station runs.
    QDir others(m_root.filePath(QStringLiteral("others")));
    QVERIFY(others.mkpath(QStringLiteral(".")));
    QList<Launch> bystanders;
    for (const char *name :
         {"ffmpeg", "ffmpegthumbnailer", "arecordmidi", "arecord", "lame", "ffplay"}) {
        QFile script(others.filePath(QLatin1String(name)));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nwhile [ -d '" + QFile::encodeName(m_logDir.path()) +
                     "' ]; do sleep 0.05; done\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        bystanders << launchDetached(script.fileName(), {});
        QVERIFY(bystanders.last().started);
    }
    // Another window's captures, started the station's way.
    const QString otherOut = m_root.filePath(QStringLiteral("other window.mp3"));
    const Pipeline otherShift = startCapturePipeline(otherOut);
    QVERIFY(otherShift.started());
    bystanders << otherShift.arecord << otherShift.lame
               << startAnswerCapture(m_root.filePath(QStringLiteral("other answer.mp3")))
               << startPlayback(otherOut);

    Pipeline pipeline;
    Launch launch;
    QList<Launch> ownPrograms;
    if (own == QLatin1String("capture")) {
        pipeline = startCapturePipeline(m_outputPath);
        QVERIFY(pipeline.started());
        ownPrograms << pipeline.arecord << pipeline.lame;
    } else {
        launch = own == QLatin1String("answer") ? startAnswerCapture(m_outputPath)
                                                : startPlayback(m_outputPath);
        QVERIFY(launch.started);
        ownPrograms << launch;
    }
    for (const Launch &program : qAsConst(ownPrograms))
        QVERIFY(program.alive());

    QVERIFY(own == QLatin1String("capture") ? stopCapture(pipeline) : stopCapture(launch));
    // The station's own capture ends (lame at the end of its input)...
    for (const Launch &program : qAsConst(ownPrograms))
        QVERIFY2(waitForExit(program.handle, 30000), qPrintable(program.program));
    // ...and nothing else does.
    for (const Launch &bystander : qAsConst(bystanders))
        QVERIFY2(bystander.alive(), qPrintable(bystander.program));

    QVERIFY(stopCapture(otherShift));
    for (const Launch &bystander : qAsConst(bystanders)) {
        bystander.handle.signal(SIGKILL);
        QVERIFY(waitForExit(bystander.handle, 30000));
    }
}

void TestProcessLauncher::reusedIdIsNotSignalled_data()
{
    QTest::addColumn<bool>("pidfds");

    QTest::newRow("pidfd") << true;
    QTest::newRow("start time, as on kernels without pidfds") << false;
}

void TestProcessLauncher::reusedIdIsNotSignalled()
{
    QFETCH(bool, pidfds);
    // The kernel hands out the next id after this one; only root may set it.
    QFile lastPid(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
    if (!lastPid.open(QIODevice::WriteOnly))
        QSKIP("process ids cannot be steered here (needs root)");
    lastPid.close();

    usePidfds(pidfds);
    const Launch launch = launchDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    QVERIFY(launch.started);
    const pid_t pid = launch.pid;
    // The capture ends by another hand, and init collects it.
    QCOMPARE(kill(pid, SIGKILL), 0);
    QElapsedTimer gone;
    gone.start();
    while (procState(pid) != 0 && gone.elapsed() < 10000)
        QTest::qWait(10);
    if (procState(pid) != 0)
        QSKIP("ended processes are not collected here, so their ids are never reused");
    // The start time is counted in clock ticks: the next owner of the id must
    // start at least one tick later, as it always does outside a test.
    QTest::qWait(20);

    // Hours later, another program of the user gets the same id.
    pid_t other = -1;
    for (int attempt = 0; attempt < 500 && other != pid; ++attempt) {
        QVERIFY(lastPid.open(QIODevice::WriteOnly));
        lastPid.write(QByteArray::number(pid - 1));
        lastPid.close();
        other = fork();
        QVERIFY(other >= 0);
        if (other == 0) {
            if (getpid() == pid)
                execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr));
            _exit(0);
        }
        if (other != pid)
            waitpid(other, nullptr, 0);
    }
    if (other != pid)
        QSKIP("the id went to another process first every time");
    QTRY_VERIFY(idRuns(pid));

    QVERIFY(!launch.alive());
    QVERIFY(!launch.terminate());
    QVERIFY(!stopCapture(launch));
    QVERIFY(!launch.handle.signal(SIGKILL));
    int status = 0;
    QCOMPARE(waitpid(pid, &status, WNOHANG), pid_t(0)); // not signalled
    QVERIFY(idRuns(pid));
    kill(pid, SIGKILL);
    QCOMPARE(waitpid(pid, &status, 0), pid);
}

void TestProcessLauncher::handleSeesZombiesAsEnded_data()
{
    QTest::addColumn<bool>("pidfds");

    QTest::newRow("pidfd") << true;
    QTest::newRow("start time, as on kernels without pidfds") << false;
}

void TestProcessLauncher::handleSeesZombiesAsEnded()
{
    QFETCH(bool, pidfds);
    usePidfds(pidfds);

    QVERIFY(ProcessHandle::open(getpid()).alive());
    QVERIFY(!ProcessHandle::open(0).isValid());
    QVERIFY(!ProcessHandle().alive());

    // A process that has ended but is not yet collected (where nothing
    // collects orphans, an ended capture stays so): kill() still finds it,
    // yet it runs no more.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        usleep(200000);
        _exit(0);
    }
    const ProcessHandle handle = ProcessHandle::open(child);
    QVERIFY(handle.isValid());
    QVERIFY(handle.alive());
    QTRY_COMPARE_WITH_TIMEOUT(procState(child), 'Z', 30000);
    QCOMPARE(kill(child, 0), 0);
    QVERIFY(!handle.alive());
    QVERIFY(!handle.signal(SIGTERM));
    QCOMPARE(waitpid(child, nullptr, 0), child);
    QVERIFY(!handle.alive());
}

void TestProcessLauncher::childGetsOnlyItsDescriptors_data()
{
    QTest::addColumn<bool>("passOutput");

    QTest::newRow("nothing passed") << false;
    QTest::newRow("output passed as 3") << true;
}

void TestProcessLauncher::childGetsOnlyItsDescriptors()
{
    QFETCH(bool, passOutput);

    // What a launcher may leave open in the station: one descriptor without
    // close-on-exec, one with it.
    const int inherited = ::open("/dev/null", O_RDONLY);
    const int own = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = ::open(QFile::encodeName(m_outputPath).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(inherited >= 0 && own >= 0 && output >= 0);
    std::vector<int> passed;
    if (passOutput)
        passed.push_back(output);

    const Launch launch =
        launchDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("600")}, -1, -1, passed);
    ::close(inherited);
    ::close(own);
    ::close(output);
    QVERIFY(launch.started);

    QList<int> expected{0, 1, 2};
    if (passOutput)
        expected << 3;
    // The program's own start-up opens files for a moment (the loader its
    // libc, sleep its locale), so the list is judged once it has held for
    // a while: what the program was given stays for good.
    const auto target = [&](int fd) {
        return QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(launch.pid).arg(fd));
    };
    const auto described = [&] {
        QStringList fds;
        for (int fd : openDescriptors(launch.pid))
            fds << QStringLiteral("%1 %2").arg(fd).arg(target(fd));
        return fds.join(QStringLiteral(", "));
    };
    const auto settled = [&] {
        for (int look = 0; look < 5; ++look) {
            if (openDescriptors(launch.pid) != expected)
                return false;
            QTest::qWait(20);
        }
        return true;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(described()), 30000);
    QCOMPARE(target(0), QStringLiteral("/dev/null"));
    const QString log = m_root.filePath(QStringLiteral("state/vorarezididez/tools.log"));
    QCOMPARE(target(1), log);
    QCOMPARE(target(2), log);
    if (passOutput)
        QCOMPARE(target(3), m_outputPath);

    QVERIFY(launch.terminate());
    QVERIFY(waitForExit(launch.handle, 30000));
}

void TestProcessLauncher::waitForExitKeepsEventsFlowing()
{
    const Launch launch = launchDetached(QStringLiteral("holder"), {});
    QVERIFY(launch.started);

    // Nothing releases the holder: the wait runs out and says so.
    QVERIFY(!waitForExit(launch.handle, 100));
    QVERIFY(launch.alive());

    // The release comes from a queued event, which only arrives if the wait
    // keeps the caller's events flowing.
    bool fired = false;
    const QString releasePath = logPath(QStringLiteral("holder"), QStringLiteral("release"));
    QTimer::singleShot(0, this, [&fired, releasePath] {
        fired = true;
        QFile release(releasePath);
        release.open(QIODevice::WriteOnly);
    });
    QVERIFY(waitForExit(launch.handle, 60000));
    QVERIFY(fired);
    QVERIFY(!launch.alive());
}

void TestProcessLauncher::describeProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");

    QTest::newRow("arecord") << "arecord"
                             << "программу записи звука arecord (пакет alsa-utils)";
    QTest::newRow("lame") << "lame"
                          << "программу сжатия звука lame (пакет lame)";
    QTest::newRow("ffmpeg") << "ffmpeg"
                            << "программу записи звука ffmpeg (пакет ffmpeg)";
    QTest::newRow("ffplay") << "ffplay"
                            << "программу воспроизведения звука ffplay (пакет ffmpeg)";
    QTest::newRow("unknown") << "sox"
                             << "sox";
}

void TestProcessLauncher::describeProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QCOMPARE(recording::describeProgram(program), expected);
}


void TestProcessLauncher::endIsToldAsAnEvent()
{
    const Launch launch = launchDetached(QStringLiteral("holder"), {});
    QVERIFY(launch.started);
    int told = -1;
    const auto note = [&told](bool ended) { told = ended ? 1 : 0; };

    // A wait deleted before its news tells nothing.
    bool cancelledTold = false;
    delete whenEnded({launch.handle}, 50, this, [&cancelledTold](bool) { cancelledTold = true; });

    // The bound comes first: told so, the program left running.
    whenEnded({launch.handle}, 100, this, note);
    QCOMPARE(told, -1); // never from inside the call
    QTRY_COMPARE(told, 0);
    QVERIFY(launch.alive());

    // The end is told when it comes, long before a bound of a minute.
    told = -1;
    whenEnded({launch.handle}, 60000, this, note);
    QFile release(logPath(QStringLiteral("holder"), QStringLiteral("release")));
    QVERIFY(release.open(QIODevice::WriteOnly));
    QTRY_COMPARE_WITH_TIMEOUT(told, 1, 30000);
    QVERIFY(!launch.alive());

    // Nothing left to wait for: told at once, as ended.
    told = -1;
    whenEnded({launch.handle, ProcessHandle()}, 60000, this, note);
    QTRY_COMPARE_WITH_TIMEOUT(told, 1, 1000);
    QVERIFY(!cancelledTold);
}

QTEST_GUILESS_MAIN(TestProcessLauncher)
#include "tst_process_launcher.moc"
