#pragma once

#include "capture/process_handle.h"

#include <QString>
#include <QStringList>

#include <vector>

#include <sys/types.h>

namespace recording {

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
