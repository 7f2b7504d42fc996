#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <csignal>
#include <vector>

// The children's side of a launch (process_launcher.h): what they need,
// prepared before the fork, and what they do between fork and exec.
namespace recording {
namespace child {

// One message from a child to the parent over the report pipe. Records are
// far smaller than PIPE_BUF, so each write arrives whole.
struct Report {
    char tag; // 'P': the grandchild's pid; 'E': errno of a failed exec or
              // descriptor set-up; 'F': errno of a failed fork in the
              // intermediate child
    int value;
};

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

    ExecPlan(const QString &resolved, const QString &program, const QStringList &arguments);
};

// The intermediate child, right after the first fork: forks the program and
// leaves. Never returns. Only async-signal-safe calls.
[[noreturn]] void runIntermediate(const ExecPlan &plan, int reportFd, int goRead, int goWrite);

} // namespace child
} // namespace recording
