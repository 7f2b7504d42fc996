#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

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

// What became of one attempt to start an outside program.
struct Launch {
    bool started = false; // the program's image is running (exec succeeded)
    pid_t pid = -1;       // its process id when started, for messages and logs
    QString program;      // the program name as asked for, e.g. "arecord"
    int error = 0;        // errno of the failed lookup or exec when not started
    ProcessHandle handle; // the station's hold on it when started

    // True while the program runs.
    bool alive() const { return handle.alive(); }
    // Asks the program to end (SIGTERM) through the handle; false when it
    // has already ended or was never started.
    bool terminate() const;
};

// What a program does with the signals that end a whole session.
enum class SessionSignals {
    Default, // SIGTERM, SIGHUP and SIGINT end it, as they normally do
    // It ignores them and ends only when its work is done: for lame, which
    // must still finish the file when a shutdown signals every process at
    // once, and ends when its input does.
    Ignored
};

// Starts `program` (looked up on PATH) with `arguments`, detached: the caller
// never waits for it, it is not ended when the caller exits, and no zombie is
// left (double fork; the grandchild belongs to init). It runs in a session of
// its own, so a hangup or Ctrl+C meant for the caller does not reach it.
// No shell is involved.
//
// The program gets exactly these descriptors: standard input `stdinFd`, or
// the null device when -1; standard output `stdoutFd`, or the tools' log when
// -1; standard error the tools' log (see tool_log.h), or the null device when
// the log cannot be opened; and `passFds[i]` as descriptor 3 + i. Every other
// descriptor of the station is closed in the child, whether or not it is
// close-on-exec, so nothing the station inherited keeps a recorder's hold.
//
// Returns once the exec has either succeeded or failed, which the child
// reports through a close-on-exec pipe. A program that is not on PATH gives
// ENOENT, one that is there but may not be executed EACCES; neither case
// forks.
//
// The program's environment is the station's with the station's mark added
// (station_mark.h), by which recovery tells the station's own leftovers.
Launch launchDetached(const QString &program, const QStringList &arguments, int stdinFd = -1,
                      int stdoutFd = -1, const std::vector<int> &passFds = {},
                      SessionSignals session = SessionSignals::Default);

// Makes sure descriptors 0, 1 and 2 of this process are open, giving each
// closed one the null device. Called first thing at start-up: a program
// started with one of them closed would otherwise have Qt's own files land
// on it, and a child would then write its messages into them.
void openStandardDescriptors();

} // namespace recording
