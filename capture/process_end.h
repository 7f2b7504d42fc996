#pragma once

#include "capture/process_launcher.h"

#include <QList>
#include <QObject>

#include <functional>

class QSocketNotifier;
class QTimer;

namespace recording {

// Tells, through the event loop, when every one of some processes has ended
// or a bound has passed, whichever comes first. Nothing waits meanwhile: the
// window goes on with its own events, and whatever the news should start runs
// only when it arrives, as an event of its own, in whichever event loop runs
// then (the window's, a message box's, or the one the window runs while its
// recovery works at start-up).
//
// The end of a process is seen on its pidfd, which becomes readable when the
// process ends. Where the kernel has no pidfds, the handle is looked at on a
// timer instead (every 50 ms): the station's captures are not its children,
// so no SIGCHLD would tell.
//
// `finished` is emitted once, never from inside the constructor. Deleting the
// object before then cancels the news: nothing is emitted.
class ProcessEnd : public QObject
{
    Q_OBJECT

public:
    ProcessEnd(const QList<ProcessHandle> &processes, int timeoutMs, QObject *parent = nullptr);

    // True once `finished` has been emitted.
    bool isFinished() const { return m_finished; }

signals:
    void finished(bool allEnded);

private:
    void look();
    void finish(bool allEnded);

    QList<ProcessHandle> m_waiting;
    QList<QSocketNotifier *> m_notifiers;
    QTimer *m_poll = nullptr;
    QTimer *m_bound = nullptr;
    bool m_finished = false;
};

// Starts a ProcessEnd owned by `context` that calls `then(allEnded)` once and
// then deletes itself. Deleting it (or `context`) before then cancels `then`.
ProcessEnd *whenEnded(const QList<ProcessHandle> &processes, int timeoutMs, QObject *context,
                      std::function<void(bool)> then);

// Waits until every one of `processes` has ended or `timeoutMs` has passed,
// without an event loop: for the exit paths, where the event loop may be the
// very thing that is failing. True when every one has ended.
bool waitQuietly(const QList<ProcessHandle> &processes, qint64 timeoutMs);

} // namespace recording
