#include "capture/launch_child.h"

#include "capture/station_mark.h"

#include <QFile>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char **environ;

// Older C library headers lack the number; it is the same on every
// architecture the station is built for.
#ifndef SYS_close_range
#define SYS_close_range 436
#endif

namespace recording {
namespace child {

ExecPlan::ExecPlan(const QString &resolved, const QString &program, const QStringList &arguments)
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

namespace {

// The signals whose disposition a child must not inherit from the station:
// an ignored SIGPIPE would keep arecord writing into a pipe nobody reads, and
// an ignored SIGCHLD breaks waitpid inside the child program.
const int kResetSignals[] = {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM};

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

} // namespace

void runIntermediate(const ExecPlan &plan, int reportFd, int goRead, int goWrite)
{
    // The intermediate child forks the program and leaves, so the program
    // is re-parented to init and never becomes our zombie. It leaves only
    // once the station holds the program: until then the program stays
    // its child, dead or alive, and its id cannot pass to another.
    close(goWrite);
    const pid_t grandchild = fork();
    if (grandchild < 0) {
        sendReport(reportFd, 'F', errno);
        _exit(1);
    }
    if (grandchild == 0)
        execChild(plan, reportFd);
    sendReport(reportFd, 'P', static_cast<int>(grandchild));
    char go;
    while (read(goRead, &go, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
}

} // namespace child
} // namespace recording
