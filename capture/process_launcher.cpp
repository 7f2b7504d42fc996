#include "capture/process_launcher.h"

#include "capture/launch_child.h"
#include "capture/launch_note.h"
#include "capture/tool_log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace recording {

bool Launch::terminate() const
{
    return handle.signal(SIGTERM);
}

namespace {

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

// Reads one report record; false at the end of the pipe.
bool readReport(int fd, child::Report *report)
{
    size_t filled = 0;
    while (filled < sizeof *report) {
        const ssize_t got =
            read(fd, reinterpret_cast<char *>(report) + filled, sizeof *report - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        filled += static_cast<size_t>(got);
    }
    return true;
}

pid_t waitChild(pid_t pid, int *status)
{
    pid_t result;
    do {
        result = waitpid(pid, status, 0);
    } while (result < 0 && errno == EINTR);
    return result;
}

int openNull(int flags)
{
    int fd;
    do {
        fd = ::open("/dev/null", flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Descriptors the parent holds only for the launch, closed on every path.
struct Owned {
    std::vector<int> fds;
    ~Owned()
    {
        for (int fd : fds) {
            if (fd >= 0)
                close(fd);
        }
    }
    int add(int fd)
    {
        fds.push_back(fd);
        return fd;
    }
    void closeNow(int fd)
    {
        for (int &held : fds) {
            if (held == fd) {
                close(held);
                held = -1;
            }
        }
    }
};

// Opens the descriptors the program gets when the caller gives none: the
// null device as standard input, and the tools' log (or the null device) for
// its messages. False, with errno set, when one cannot be opened.
bool openStandardSources(Owned &owned, int *stdinFd, int *logFd)
{
    if (*stdinFd < 0) {
        *stdinFd = owned.add(openNull(O_RDONLY));
        if (*stdinFd < 0)
            return false;
    }
    *logFd = owned.add(openToolLog());
    if (*logFd < 0)
        *logFd = owned.add(openNull(O_WRONLY));
    return *logFd >= 0;
}

// The report pipe, on which the children speak to the parent, and the go
// pipe, whose closing lets the intermediate child leave. False, with errno
// set, when one cannot be made.
bool openPipes(Owned &owned, int reportPipe[2], int goPipe[2])
{
    if (pipe2(reportPipe, O_CLOEXEC) != 0)
        return false;
    owned.add(reportPipe[0]);
    owned.add(reportPipe[1]);
    if (pipe2(goPipe, O_CLOEXEC) != 0)
        return false;
    owned.add(goPipe[0]);
    owned.add(goPipe[1]);
    return true;
}

// Reads the intermediate child's first record: the program's id, which the
// station takes hold of at once, or the errno of a failed fork or set-up.
// Returns that errno, or 0.
int holdProgram(int reportFd, Launch *launch, pid_t *pid)
{
    child::Report report{};
    if (!readReport(reportFd, &report))
        return 0;
    if (report.tag != 'P')
        return report.value;
    *pid = static_cast<pid_t>(report.value);
    launch->handle = ProcessHandle::open(*pid);
    // A program the station cannot hold, it could never stop: it is
    // ended while its id is still surely its own.
    if (!launch->handle.isValid())
        ::kill(*pid, SIGKILL);
    else
        noteLaunch(*pid); // while it is still held, so the id is its own
    return 0;
}

// Collects the intermediate child and reads the report pipe to its end.
// Returns `error` when it is set, else the first errno the pipe reports.
int awaitExec(int reportFd, pid_t intermediate, int error)
{
    int status = 0;
    waitChild(intermediate, &status);
    // The end of the pipe comes with a successful exec (close-on-exec) or
    // with the program's exit after a failed one.
    child::Report report{};
    while (readReport(reportFd, &report)) {
        if (error == 0)
            error = report.value;
    }
    return error;
}

} // namespace

Launch launchDetached(const QString &program, const QStringList &arguments, int stdinFd,
                      int stdoutFd, const std::vector<int> &passFds, SessionSignals session)
{
    Launch launch;
    launch.program = program;

    const QString resolved = resolveProgram(program, &launch.error);
    if (resolved.isEmpty())
        return launch;

    Owned owned;
    int logFd = -1;
    int reportPipe[2];
    int goPipe[2];
    if (!openStandardSources(owned, &stdinFd, &logFd) || !openPipes(owned, reportPipe, goPipe)) {
        launch.error = errno;
        return launch;
    }

    child::ExecPlan plan(resolved, program, arguments);
    if (session == SessionSignals::Ignored)
        plan.ignored = {SIGTERM, SIGHUP, SIGINT};
    plan.sources = {stdinFd, stdoutFd >= 0 ? stdoutFd : logFd, logFd};
    plan.sources.insert(plan.sources.end(), passFds.begin(), passFds.end());

    const pid_t intermediate = fork();
    if (intermediate < 0) {
        launch.error = errno;
        return launch;
    }
    if (intermediate == 0)
        child::runIntermediate(plan, reportPipe[1], goPipe[0], goPipe[1]);

    owned.closeNow(reportPipe[1]);
    owned.closeNow(goPipe[0]);
    pid_t pid = -1;
    int error = holdProgram(reportPipe[0], &launch, &pid);
    owned.closeNow(goPipe[1]); // lets the intermediate child go
    error = awaitExec(reportPipe[0], intermediate, error);
    if (error == 0 && (pid <= 0 || !launch.handle.isValid()))
        error = ECHILD; // the intermediate child died without a word
    if (error != 0) {
        launch.handle = ProcessHandle();
        launch.error = error;
        return launch;
    }
    launch.started = true;
    launch.pid = pid;
    return launch;
}

void openStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0)
            continue;
        // open() takes the lowest free number, which is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

} // namespace recording
