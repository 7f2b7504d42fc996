#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace recording {

// What became of one attempt to start an outside program.
struct Launch {
    bool started = false; // the program's image is running (exec succeeded)
    pid_t pid = -1;       // its process id when started
    QString program;      // the program name as asked for, e.g. "arecord"
    int error = 0;        // errno of the failed lookup or exec when not started
};

// Starts `program` (looked up on PATH) with `arguments`, detached: the caller
// never waits for it, it is not ended when the caller exits, and no zombie is
// left (double fork; the grandchild belongs to init). It runs in a session of
// its own, so a hangup or Ctrl+C meant for the caller does not reach it.
// Standard input is `stdinFd`, or the null device when -1; standard output is
// `stdoutFd` when given, else the caller's own, as is standard error. No shell
// is involved. Returns once the exec has either succeeded or failed, which the
// child reports through a close-on-exec pipe. A program that is not on PATH
// gives ENOENT, one that is there but may not be executed EACCES; neither
// case forks.
Launch launchDetached(const QString &program, const QStringList &arguments, int stdinFd = -1,
                      int stdoutFd = -1);

// Runs `program` with `arguments` and waits for it to end. Standard input is
// the null device. `exitCode` receives its exit status (or -1 when it died
// by a signal). Returns the launch result; started is false when the program
// could not be executed at all.
Launch runAndWait(const QString &program, const QStringList &arguments, int *exitCode = nullptr);

// True while the process `pid` exists and is not a zombie.
bool processAlive(pid_t pid);

} // namespace recording
