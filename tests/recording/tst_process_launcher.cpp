// The launcher and the four operations, seen from the programs' side: small
// shell stand-ins, the only programs on PATH, write down the arguments they
// received and what their standard input and output are, so the tests can
// pin exactly what arecord, lame, ffmpeg, ffplay and pkill are given.

#include "recording/external_tools.h"
#include "recording/process_launcher.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace recording;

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
    void runAndWaitReportsExitCode_data();
    void runAndWaitReportsExitCode();
    void stopByNameWaitsForPkill_data();
    void stopByNameWaitsForPkill();
    void processAliveIgnoresZombies();
    void waitForExitKeepsEventsFlowing();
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
    installStandIn(QStringLiteral("pkill"),
                   "sleep 0.3\ntouch \"$log.marker\"\nexit \"${STANDIN_PKILL_EXIT:-0}\"");
    installStandIn(QStringLiteral("exitwith"), "touch \"$log.done\"\n"
                                               "[ \"$1\" = signal ] && kill -KILL $$\n"
                                               "exit \"$1\"");
    // The holder runs until released, or until the test's folder is gone
    // should a failed case never release it.
    installStandIn(
        QStringLiteral("holder"),
        "while [ ! -e \"$log.release\" ] && [ -d \"$STANDIN_LOG\" ]; do sleep 0.05; done");
}

void TestProcessLauncher::cleanup()
{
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
        << "arecord" << strings({"-vv", "--format=cd", "--file-type", "raw"}) << "null";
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
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pipeline.arecord.pid), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pipeline.lame.pid), 30000);
    QVERIFY(done("lame"));

    // One and the same pipe joins arecord's stdout to lame's stdin.
    const QByteArray arecordOut = logFile(QStringLiteral("arecord"), QStringLiteral("stdout"));
    QVERIFY2(arecordOut.startsWith("pipe:"), arecordOut.constData());
    QCOMPARE(logFile(QStringLiteral("lame"), QStringLiteral("stdin")), arecordOut);
    // lame's stdout is the station's own, not the pipe.
    QVERIFY(logFile(QStringLiteral("lame"), QStringLiteral("stdout")) != arecordOut);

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
    QVERIFY(processAlive(launch.pid));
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
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(launch.pid), 30000);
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
                 {"playback", "ffplay"},
                 {"stop", "pkill"}};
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
            QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pipeline.lame.pid), 30000);
            QVERIFY(done("lame"));
            QCOMPARE(QFileInfo(m_outputPath).size(), qint64(0));
        }
        return;
    }

    Launch launch;
    if (operation == QLatin1String("answer"))
        launch = startAnswerCapture(m_outputPath);
    else if (operation == QLatin1String("playback"))
        launch = startPlayback(m_outputPath);
    else
        launch = stopByName(QStringLiteral("arecord"));
    QVERIFY(!launch.started);
    QCOMPARE(launch.program, program);
    QCOMPARE(launch.error, expectedError);
    QCOMPARE(launch.pid, pid_t(-1));
}

void TestProcessLauncher::runAndWaitReportsExitCode_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("expectedCode");

    QTest::newRow("success") << "0" << 0;
    QTest::newRow("nothing matched") << "1" << 1;
    QTest::newRow("fatal") << "3" << 3;
    QTest::newRow("killed by a signal") << "signal" << -1;
}

void TestProcessLauncher::runAndWaitReportsExitCode()
{
    QFETCH(QString, argument);
    QFETCH(int, expectedCode);

    int code = 12345;
    const Launch launch = runAndWait(QStringLiteral("exitwith"), {argument}, &code);
    QVERIFY(launch.started);
    QCOMPARE(launch.error, 0);
    QCOMPARE(code, expectedCode);
    // runAndWait returns only after the program has ended.
    QVERIFY(done("exitwith"));
    QCOMPARE(logFile(QStringLiteral("exitwith"), QStringLiteral("stdin")), QByteArray("/dev/null"));
}

void TestProcessLauncher::stopByNameWaitsForPkill_data()
{
    QTest::addColumn<QString>("pkillExit");

    QTest::newRow("processes ended") << "0";
    QTest::newRow("nothing to end") << "1";
}

void TestProcessLauncher::stopByNameWaitsForPkill()
{
    QFETCH(QString, pkillExit);
    qputenv("STANDIN_PKILL_EXIT", pkillExit.toLatin1());

    const Launch launch = stopByName(QStringLiteral("ffmpeg"));
    qunsetenv("STANDIN_PKILL_EXIT");

    QVERIFY(launch.started);
    QCOMPARE(launch.program, QStringLiteral("pkill"));
    // pkill's stand-in writes its marker only after a pause: it is there
    // now only if stopByName waited for pkill to end.
    QVERIFY(QFileInfo::exists(logPath(QStringLiteral("pkill"), QStringLiteral("marker"))));
    QCOMPARE(receivedArguments(QStringLiteral("pkill")), QStringList{QStringLiteral("ffmpeg")});
}

void TestProcessLauncher::processAliveIgnoresZombies()
{
    QVERIFY(processAlive(getpid()));
    QVERIFY(!processAlive(0));
    QVERIFY(!processAlive(-1));

    // A child that has ended but is not yet waited for: kill() still finds
    // it, yet it runs no more.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0)
        _exit(0);
    QTRY_COMPARE_WITH_TIMEOUT(procState(child), 'Z', 30000);
    QCOMPARE(kill(child, 0), 0);
    QVERIFY(!processAlive(child));
    QCOMPARE(waitpid(child, nullptr, 0), child);
    QVERIFY(!processAlive(child));
}

void TestProcessLauncher::waitForExitKeepsEventsFlowing()
{
    const Launch launch = launchDetached(QStringLiteral("holder"), {});
    QVERIFY(launch.started);

    // Nothing releases the holder: the wait runs out and says so.
    QVERIFY(!waitForExit(launch.pid, 100));
    QVERIFY(processAlive(launch.pid));

    // The release comes from a queued event, which only arrives if the wait
    // keeps the caller's events flowing.
    bool fired = false;
    const QString releasePath = logPath(QStringLiteral("holder"), QStringLiteral("release"));
    QTimer::singleShot(0, this, [&fired, releasePath] {
        fired = true;
        QFile release(releasePath);
        release.open(QIODevice::WriteOnly);
    });
    QVERIFY(waitForExit(launch.pid, 60000));
    QVERIFY(fired);
    QVERIFY(!processAlive(launch.pid));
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
    QTest::newRow("pkill") << "pkill"
                           << "программу остановки записи pkill (пакет procps)";
    QTest::newRow("unknown") << "sox"
                             << "sox";
}

void TestProcessLauncher::describeProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QCOMPARE(recording::describeProgram(program), expected);
}

QTEST_GUILESS_MAIN(TestProcessLauncher)
#include "tst_process_launcher.moc"
