#include "recording/process_launcher.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace recording {

namespace {

// One message from a child to the parent over the report pipe. Records are
// far smaller than PIPE_BUF, so each write arrives whole.
struct Report {
    char tag; // 'P': the grandchild's pid; 'E': errno of a failed exec;
              // 'F': errno of a failed fork in the intermediate child
    int value;
};

// The signals whose disposition a child must not inherit from the station:
// an ignored SIGPIPE would keep arecord writing into a pipe nobody reads, and
// an ignored SIGCHLD breaks waitpid inside the child program.
const int kResetSignals[] = {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Everything the child needs, prepared before fork: between fork and exec
// only async-signal-safe calls are allowed, so no allocation happens there.
struct ExecPlan {
    QByteArray path;
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    sigset_t emptyMask;

    ExecPlan(const QString &resolved, const QString &program, const QStringList &arguments)
    {
        path = QFile::encodeName(resolved);
        storage.reserve(static_cast<size_t>(arguments.size()) + 1);
        storage.push_back(QFile::encodeName(program));
        for (const QString &argument : arguments)
            storage.push_back(QFile::encodeName(argument));
        argv.reserve(storage.size() + 1);
        for (QByteArray &item : storage)
            argv.push_back(item.data());
        argv.push_back(nullptr);
        sigemptyset(&emptyMask);
    }
};

// Finds `program` on PATH. Returns the full path, or an empty string with
// `error` set: ENOENT when there is no such file, EACCES when there is one
// that may not be executed (what execvp would have said).
QString resolveProgram(const QString &program, int *error)
{
    *error = 0;
    if (program.isEmpty()) {
        *error = ENOENT;
        return QString();
    }
    if (program.contains(QLatin1Char('/')))
        return program; // an explicit path; exec will judge it
    const QString found = QStandardPaths::findExecutable(program);
    if (!found.isEmpty())
        return found;
    const QString path = QString::fromLocal8Bit(qgetenv("PATH"));
    const QStringList dirs = path.split(QLatin1Char(':'));
    for (const QString &dir : dirs) {
        if (dir.isEmpty())
            continue;
        const QFileInfo candidate(QDir(dir), program);
        if (candidate.exists() && !candidate.isDir()) {
            *error = EACCES;
            return QString();
        }
    }
    *error = ENOENT;
    return QString();
}

// Writes one report record; only async-signal-safe calls.
void sendReport(int fd, char tag, int value)
{
    Report report{};
    report.tag = tag;
    report.value = value;
    ssize_t written;
    do {
        written = write(fd, &report, sizeof report);
    } while (written < 0 && errno == EINTR);
}

// Puts `fd` on `target` in the child. dup2 onto itself keeps the
// close-on-exec flag, so that case clears the flag instead.
bool placeFd(int fd, int target)
{
    if (fd == target) {
        const int flags = fcntl(fd, F_GETFD);
        return flags >= 0 && fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
    }
    int result;
    do {
        result = dup2(fd, target);
    } while (result < 0 && errno == EINTR);
    return result >= 0;
}

// The child's side between fork and exec. Never returns.
[[noreturn]] void execChild(const ExecPlan &plan, int stdinFd, int stdoutFd, int reportFd,
                            bool newSession)
{
    if (!placeFd(stdinFd, STDIN_FILENO) || (stdoutFd >= 0 && !placeFd(stdoutFd, STDOUT_FILENO))) {
        sendReport(reportFd, 'E', errno);
        _exit(127);
    }
    for (int sig : kResetSignals)
        signal(sig, SIG_DFL);
    sigprocmask(SIG_SETMASK, &plan.emptyMask, nullptr);
    // A detached program must outlive the station and not take a Ctrl+C or
    // hangup meant for it, so it leaves the station's session.
    if (newSession)
        setsid();
    execv(plan.path.constData(), plan.argv.data());
    sendReport(reportFd, 'E', errno);
    _exit(127);
}

// Reads report records until every writer has closed the pipe.
std::vector<Report> readReports(int fd)
{
    std::vector<Report> reports;
    Report report{};
    size_t filled = 0;
    for (;;) {
        const ssize_t got =
            read(fd, reinterpret_cast<char *>(&report) + filled, sizeof report - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
        if (filled == sizeof report) {
            reports.push_back(report);
            filled = 0;
        }
    }
    return reports;
}

pid_t waitChild(pid_t pid, int *status)
{
    pid_t result;
    do {
        result = waitpid(pid, status, 0);
    } while (result < 0 && errno == EINTR);
    return result;
}

int openNullInput()
{
    int fd;
    do {
        fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Shared preparation of both launchers: program lookup, null input, pipe.
struct Prepared {
    QString resolved;
    int nullFd = -1;
    int pipeFds[2] = {-1, -1};
    int error = 0;

    ~Prepared()
    {
        if (nullFd >= 0)
            close(nullFd);
        for (int fd : pipeFds) {
            if (fd >= 0)
                close(fd);
        }
    }
    void closeWriteEnd()
    {
        close(pipeFds[1]);
        pipeFds[1] = -1;
    }
};

bool prepare(Prepared &prepared, const QString &program, bool needNullInput)
{
    prepared.resolved = resolveProgram(program, &prepared.error);
    if (prepared.resolved.isEmpty())
        return false;
    if (needNullInput) {
        prepared.nullFd = openNullInput();
        if (prepared.nullFd < 0) {
            prepared.error = errno;
            return false;
        }
    }
    if (pipe2(prepared.pipeFds, O_CLOEXEC) != 0) {
        prepared.error = errno;
        return false;
    }
    return true;
}

} // namespace

Launch launchDetached(const QString &program, const QStringList &arguments, int stdinFd,
                      int stdoutFd)
{
    Launch launch;
    launch.program = program;

    Prepared prepared;
    if (!prepare(prepared, program, stdinFd < 0)) {
        launch.error = prepared.error;
        return launch;
    }
    const ExecPlan plan(prepared.resolved, program, arguments);
    const int childStdin = stdinFd >= 0 ? stdinFd : prepared.nullFd;
    const int reportFd = prepared.pipeFds[1];

    const pid_t intermediate = fork();
    if (intermediate < 0) {
        launch.error = errno;
        return launch;
    }
    if (intermediate == 0) {
        // The intermediate child only forks the program and leaves at once, so
        // the program is re-parented to init and never becomes our zombie.
        const pid_t grandchild = fork();
        if (grandchild < 0) {
            sendReport(reportFd, 'F', errno);
            _exit(1);
        }
        if (grandchild == 0)
            execChild(plan, childStdin, stdoutFd, reportFd, true);
        sendReport(reportFd, 'P', static_cast<int>(grandchild));
        _exit(0);
    }

    prepared.closeWriteEnd();
    int status = 0;
    waitChild(intermediate, &status);

    pid_t pid = -1;
    int error = 0;
    for (const Report &report : readReports(prepared.pipeFds[0])) {
        if (report.tag == 'P')
            pid = static_cast<pid_t>(report.value);
        else if ((report.tag == 'E' || report.tag == 'F') && error == 0)
            error = report.value;
    }
    if (error == 0 && pid <= 0)
        error = ECHILD; // the intermediate child died without a word
    if (error != 0) {
        launch.error = error;
        return launch;
    }
    launch.started = true;
    launch.pid = pid;
    return launch;
}

Launch runAndWait(const QString &program, const QStringList &arguments, int *exitCode)
{
    Launch launch;
    launch.program = program;
    if (exitCode)
        *exitCode = -1;

    Prepared prepared;
    if (!prepare(prepared, program, true)) {
        launch.error = prepared.error;
        return launch;
    }
    const ExecPlan plan(prepared.resolved, program, arguments);

    const pid_t child = fork();
    if (child < 0) {
        launch.error = errno;
        return launch;
    }
    if (child == 0)
        execChild(plan, prepared.nullFd, -1, prepared.pipeFds[1], false);

    prepared.closeWriteEnd();
    // End of file comes with a successful exec (the pipe is close-on-exec) or
    // with the child's exit after a failed one.
    int error = 0;
    for (const Report &report : readReports(prepared.pipeFds[0])) {
        if (report.tag == 'E' && error == 0)
            error = report.value;
    }
    int status = 0;
    const pid_t waited = waitChild(child, &status);
    if (error != 0) {
        launch.error = error;
        return launch;
    }
    launch.started = true;
    launch.pid = child;
    if (exitCode && waited == child && WIFEXITED(status))
        *exitCode = WEXITSTATUS(status);
    return launch;
}

bool processAlive(pid_t pid)
{
    if (pid <= 0)
        return false;
    if (kill(pid, 0) != 0 && errno != EPERM)
        return false;
    // A zombie still answers kill(); where the container's first process does
    // not reap orphans, an ended program can stay one indefinitely.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return !QFileInfo::exists(QStringLiteral("/proc/self/stat")); // no /proc: trust kill()
    const QByteArray line = stat.readAll();
    // The command name in parentheses may itself contain ") ", so the state
    // follows the last closing parenthesis.
    const int paren = line.lastIndexOf(')');
    if (paren < 0 || paren + 2 >= line.size())
        return true;
    const char state = line.at(paren + 2);
    return state != 'Z' && state != 'X';
}

} // namespace recording
