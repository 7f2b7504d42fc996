#include "capture/process_end.h"

#include "capture/notifier_connect.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

namespace recording {

namespace {
constexpr int kPollMs = 50;
} // namespace

ProcessEnd::ProcessEnd(const QList<ProcessHandle> &processes, int timeoutMs, QObject *parent)
    : QObject(parent)
{
    bool needPoll = false;
    for (const ProcessHandle &process : processes) {
        if (!process.alive())
            continue;
        m_waiting << process;
        const int fd = process.endFd();
        if (fd < 0) {
            needPoll = true;
            continue;
        }
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        // Readable stays readable: each one is switched off once it has told.
        onActivated(notifier, this, [this, notifier] {
            notifier->setEnabled(false);
            look();
        });
        m_notifiers << notifier;
    }
    if (needPoll) {
        m_poll = new QTimer(this);
        m_poll->setInterval(kPollMs);
        connect(m_poll, &QTimer::timeout, this, &ProcessEnd::look);
        m_poll->start();
    }
    m_bound = new QTimer(this);
    m_bound->setSingleShot(true);
    // At the bound each is looked at once more: an end that came just now
    // counts.
    connect(m_bound, &QTimer::timeout, this, [this] {
        look();
        finish(false);
    });
    // Nothing left to wait for is told too, but only once the caller has had
    // the chance to connect.
    m_bound->start(m_waiting.isEmpty() ? 0 : qMax(timeoutMs, 0));
}

void ProcessEnd::look()
{
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->alive())
            ++it;
        else
            it = m_waiting.erase(it);
    }
    if (m_waiting.isEmpty())
        finish(true);
}

void ProcessEnd::finish(bool allEnded)
{
    if (m_finished)
        return;
    m_finished = true;
    for (QSocketNotifier *notifier : qAsConst(m_notifiers))
        notifier->setEnabled(false);
    if (m_poll)
        m_poll->stop();
    m_bound->stop();
    emit finished(allEnded);
}

ProcessEnd *whenEnded(const QList<ProcessHandle> &processes, int timeoutMs, QObject *context,
                      std::function<void(bool)> then)
{
    auto *end = new ProcessEnd(processes, timeoutMs, context);
    QObject::connect(end, &ProcessEnd::finished, end, [end, then](bool allEnded) {
        end->deleteLater();
        // A copy of its own: `then` may well open a message box, in whose
        // event loop the waiting object could be deleted.
        const std::function<void(bool)> run = then;
        run(allEnded);
    });
    return end;
}

bool waitQuietly(const QList<ProcessHandle> &processes, qint64 timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        bool anyAlive = false;
        for (const ProcessHandle &process : processes)
            anyAlive = anyAlive || process.alive();
        if (!anyAlive)
            return true;
        if (timer.elapsed() >= timeoutMs)
            return false;
        ::usleep(20000);
    }
}

} // namespace recording
