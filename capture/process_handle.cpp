#include "capture/process_handle.h"

#include "capture/launch_note.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

// Older C library headers lack the numbers; they are the same on every
// architecture the station is built for.
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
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

} // namespace recording
