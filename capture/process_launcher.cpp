#include "capture/process_launcher.h"

#include "capture/launch_note.h"
#include "capture/station_mark.h"
#include "capture/tool_log.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// Older C library headers lack the numbers; they are the same on every
// architecture the station is built for.
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif
#ifndef SYS_close_range
#define SYS_close_range 436
#endif

namespace recording {

namespace {

std::atomic<bool> pidfdsWanted{true};
// Cleared for good when the kernel answers that it has no pidfds.
std::atomic<bool> pidfdsExist{true};

// The start time of `pid` (field 22 of /proc/PID/stat, in clock ticks since
// boot) and its state letter; false when there is no such process.
bool readStat(pid_t pid, unsigned long long *startTime, char *state)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && startTimeFromStat(stat.readAll(), startTime, state);
}

} // namespace

struct ProcessHandle::Record {
    pid_t pid = -1;
    int pidfd = -1;
    unsigned long long startTime = 0;

    ~Record()
    {
        if (pidfd >= 0)
            ::close(pidfd);
    }
};

ProcessHandle ProcessHandle::open(pid_t pid)
{
    if (pid <= 0)
        return ProcessHandle();
    auto record = std::make_shared<Record>();
    record->pid = pid;
    if (pidfdsWanted && pidfdsExist) {
        // Always close-on-exec: no program the station starts inherits it.
        record->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (record->pidfd < 0 && errno == ESRCH)
            return ProcessHandle(); // already gone and collected
        if (record->pidfd < 0 && errno == ENOSYS)
            pidfdsExist = false;
        // Any other failure (out of descriptors) falls back to the start time.
    }
    if (record->pidfd < 0) {
        char state = 0;
        if (!readStat(pid, &record->startTime, &state))
            return ProcessHandle();
    }
    ProcessHandle handle;
    handle.d = record;
    return handle;
}

pid_t ProcessHandle::pid() const
{
    return d ? d->pid : -1;
}

bool ProcessHandle::alive() const
{
    if (!d)
        return false;
    if (d->pidfd >= 0) {
        // A pidfd becomes readable when its process has ended, whether or
        // not anyone has collected it yet.
        pollfd entry{d->pidfd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&entry, 1, 0);
        } while (ready < 0 && errno == EINTR);
        return ready == 0;
    }
    unsigned long long startTime = 0;
    char state = 0;
    if (!readStat(d->pid, &startTime, &state) || startTime != d->startTime)
        return false;
    return state != 'Z' && state != 'X';
}

int ProcessHandle::endFd() const
{
    return d ? d->pidfd : -1;
}

bool ProcessHandle::signal(int sig) const
{
    if (!d)
        return false;
    // A zombie still takes a signal without complaint; it has ended all the
    // same, and the caller learns so.
    if (d->pidfd >= 0)
        return alive() && syscall(SYS_pidfd_send_signal, d->pidfd, sig, nullptr, 0) == 0;
    // Checked just before the signal; the id of a running process cannot be
    // taken by another, so only an end in between could fool this, and the
    // new owner would have to start within that instant.
    return alive() && ::kill(d->pid, sig) == 0;
}

void usePidfds(bool use)
{
    pidfdsWanted = use;
}

bool Launch::terminate() const
{
    return handle.signal(SIGTERM);
}

namespace {

// One message from a child to the parent over the report pipe. Records are
// far smaller than PIPE_BUF, so each write arrives whole.
struct Report {
    char tag; // 'P': the grandchild's pid; 'E': errno of a failed exec or
              // descriptor set-up; 'F': errno of a failed fork in the
              // intermediate child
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
    // The station's environment with its mark (station_mark.h) in place of
    // any entry of that name.
    std::vector<QByteArray> envStorage;
    std::vector<char *> envp;
    // Signals the program starts with ignored.
    std::vector<int> ignored;
    sigset_t emptyMask;
    // sources[i] becomes descriptor i of the program.
    std::vector<int> sources;
    // Where the loop that closes the rest stops when neither close_range
    // nor /proc can tell which descriptors are open.
    int openMax = 1024;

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
        const QByteArray markPrefix = QByteArray(markVariable) + '=';
        for (char **entry = environ; entry && *entry; ++entry) {
            if (!QByteArray::fromRawData(*entry, int(qstrlen(*entry))).startsWith(markPrefix))
                envStorage.emplace_back(*entry);
        }
        const QByteArray mark = stationMark();
        if (!mark.isEmpty())
            envStorage.push_back(markPrefix + mark);
        envp.reserve(envStorage.size() + 1);
        for (QByteArray &item : envStorage)
            envp.push_back(item.data());
        envp.push_back(nullptr);
        sigemptyset(&emptyMask);
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            openMax = static_cast<int>(qMin<rlim_t>(limit.rlim_cur, 1 << 20));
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

int dupTo(int fd, int target)
{
    int result;
    do {
        result = dup2(fd, target);
    } while (result < 0 && errno == EINTR);
    return result;
}

// One entry of the kernel's directory listing (getdents64), which the C
// library of the older target does not declare.
struct KernelDirent {
    quint64 inode;
    qint64 offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// The number a /proc/self/fd entry names, or -1 for "." and "..".
// Async-signal-safe: no locale, no errno.
int descriptorNumber(const char *name)
{
    if (*name == '\0')
        return -1;
    int fd = 0;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9' || fd > (INT_MAX - 9) / 10)
            return -1;
        fd = fd * 10 + (*name - '0');
    }
    return fd;
}

// Closes every descriptor from `lowest` up. Only async-signal-safe calls.
// close_range does it in one call from Linux 5.9. Before that (the older
// target's 4.19 and 5.4) the descriptors that are open are listed in
// /proc/self/fd: a few dozen, where a loop over every possible number would
// make up to a million calls (seconds, with a high limit) while the station
// waits for the launch. The listing is opened here, in the child: a
// /proc/self opened before the fork would name the station's table, not
// this process's. The loop is left for a system without /proc.
void closeFrom(int lowest, int openMax)
{
    if (syscall(SYS_close_range, lowest, ~0U, 0) == 0)
        return;
    int listing;
    do {
        listing = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (listing < 0 && errno == EINTR);
    if (listing >= 0) {
        // Closing what was listed does not disturb the listing: the kernel
        // walks the table by number.
        union {
            char bytes[4096];
            KernelDirent alignment;
        } buffer;
        long got;
        while ((got = syscall(SYS_getdents64, listing, buffer.bytes, sizeof buffer.bytes)) > 0) {
            for (long at = 0; at < got;) {
                const auto *entry = reinterpret_cast<const KernelDirent *>(buffer.bytes + at);
                at += entry->length;
                const int fd = descriptorNumber(entry->name);
                if (fd >= lowest && fd != listing)
                    close(fd);
            }
        }
        close(listing);
        if (got == 0)
            return;
    }
    for (int fd = lowest; fd < openMax; ++fd)
        close(fd);
}

[[noreturn]] void failChild(int reportFd)
{
    sendReport(reportFd, 'E', errno);
    _exit(127);
}

// The child's side between fork and exec. Never returns. Only
// async-signal-safe calls.
[[noreturn]] void execChild(const ExecPlan &plan, int reportFd)
{
    // First every source moves above the numbers the program will see, so
    // that putting one in place never overwrites another still to be placed
    // (the station's own 0-2 may well be among the sources). The report
    // pipe goes just above them, so that one range closes everything else.
    const int count = static_cast<int>(plan.sources.size());
    int moved[64];
    if (count > 64) {
        errno = EMFILE;
        failChild(reportFd);
    }
    for (int i = 0; i < count; ++i) {
        moved[i] = fcntl(plan.sources[i], F_DUPFD_CLOEXEC, count + 1);
        if (moved[i] < 0)
            failChild(reportFd);
    }
    const int report = count;
    if (reportFd != report) {
        if (dupTo(reportFd, report) < 0 || fcntl(report, F_SETFD, FD_CLOEXEC) != 0)
            failChild(reportFd);
    }
    // dup2 leaves the new descriptor without close-on-exec.
    for (int i = 0; i < count; ++i) {
        if (dupTo(moved[i], i) < 0)
            failChild(report);
    }
    closeFrom(report + 1, plan.openMax);

    for (int sig : kResetSignals)
        signal(sig, SIG_DFL);
    for (int sig : plan.ignored)
        signal(sig, SIG_IGN);
    sigprocmask(SIG_SETMASK, &plan.emptyMask, nullptr);
    // A detached program must outlive the station and not take a Ctrl+C or
    // hangup meant for it, so it leaves the station's session.
    setsid();
    execve(plan.path.constData(), plan.argv.data(), plan.envp.data());
    failChild(report);
}

// Reads one report record; false at the end of the pipe.
bool readReport(int fd, Report *report)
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
    if (stdinFd < 0) {
        stdinFd = owned.add(openNull(O_RDONLY));
        if (stdinFd < 0) {
            launch.error = errno;
            return launch;
        }
    }
    int logFd = owned.add(openToolLog());
    if (logFd < 0)
        logFd = owned.add(openNull(O_WRONLY));
    if (logFd < 0) {
        launch.error = errno;
        return launch;
    }
    int reportPipe[2];
    int goPipe[2];
    if (pipe2(reportPipe, O_CLOEXEC) != 0 || (owned.add(reportPipe[0]), owned.add(reportPipe[1]),
                                              pipe2(goPipe, O_CLOEXEC) != 0)) {
        launch.error = errno;
        return launch;
    }
    owned.add(goPipe[0]);
    owned.add(goPipe[1]);

    ExecPlan plan(resolved, program, arguments);
    if (session == SessionSignals::Ignored)
        plan.ignored = {SIGTERM, SIGHUP, SIGINT};
    plan.sources = {stdinFd, stdoutFd >= 0 ? stdoutFd : logFd, logFd};
    plan.sources.insert(plan.sources.end(), passFds.begin(), passFds.end());

    const pid_t intermediate = fork();
    if (intermediate < 0) {
        launch.error = errno;
        return launch;
    }
    if (intermediate == 0) {
        // The intermediate child forks the program and leaves, so the program
        // is re-parented to init and never becomes our zombie. It leaves only
        // once the station holds the program: until then the program stays
        // its child, dead or alive, and its id cannot pass to another.
        close(goPipe[1]);
        const pid_t grandchild = fork();
        if (grandchild < 0) {
            sendReport(reportPipe[1], 'F', errno);
            _exit(1);
        }
        if (grandchild == 0)
            execChild(plan, reportPipe[1]);
        sendReport(reportPipe[1], 'P', static_cast<int>(grandchild));
        char go;
        while (read(goPipe[0], &go, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }

    owned.closeNow(reportPipe[1]);
    owned.closeNow(goPipe[0]);
    Report report{};
    pid_t pid = -1;
    int error = 0;
    if (readReport(reportPipe[0], &report)) {
        if (report.tag == 'P') {
            pid = static_cast<pid_t>(report.value);
            launch.handle = ProcessHandle::open(pid);
            // A program the station cannot hold, it could never stop: it is
            // ended while its id is still surely its own.
            if (!launch.handle.isValid())
                ::kill(pid, SIGKILL);
            else
                noteLaunch(pid); // while it is still held, so the id is its own
        } else {
            error = report.value;
        }
    }
    owned.closeNow(goPipe[1]); // lets the intermediate child go
    int status = 0;
    waitChild(intermediate, &status);
    // The end of the pipe comes with a successful exec (close-on-exec) or
    // with the program's exit after a failed one.
    while (readReport(reportPipe[0], &report)) {
        if (error == 0)
            error = report.value;
    }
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
