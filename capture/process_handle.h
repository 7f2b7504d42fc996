#pragma once

#include <memory>

#include <sys/types.h>

namespace recording {

// The station's own hold on one process it started or adopted. Copies share
// it; the kernel handle is closed when the last copy goes. A process id on
// its own is not enough: hours after a launch the id may belong to another
// program, and a signal sent by id or by name reaches whatever carries it.
//
// Where the kernel has pidfds (Linux 5.3 and later) the handle is one: it
// names that very process for as long as it is held, and a signal through it
// can reach no other. Elsewhere the handle remembers the process's start time
// from /proc and checks it before every look and every signal, so a reused
// id reads as "ended" and is never signalled.
class ProcessHandle
{
public:
    ProcessHandle() = default;

    // Takes hold of the process `pid` as it is now. For a process the station
    // did not start itself, check what it is only after this call: the
    // handle then names the process that was checked.
    static ProcessHandle open(pid_t pid);

    bool isValid() const { return static_cast<bool>(d); }
    pid_t pid() const;
    // True while the process runs; false once it has ended, also while it
    // is a zombie nobody has collected, and for an empty handle.
    bool alive() const;
    // Sends `sig` to the process itself; false when it has ended (or the id
    // now belongs to another process, which is then left alone).
    bool signal(int sig) const;
    // A descriptor that becomes readable when the process ends (its pidfd),
    // for an event loop to watch; -1 where the handle has none. It belongs
    // to the handle and lives as long as any copy of it.
    int endFd() const;

private:
    struct Record;
    std::shared_ptr<const Record> d;
};

// Turns the use of pidfds off (or back on) for the handles opened from now
// on, as on a kernel without them. A kernel that lacks them is noticed by
// itself; this is for exercising the older way on a newer kernel.
void usePidfds(bool use);

} // namespace recording
