/*
 * Runs disk work one piece at a time on a single kept thread and reports when the pending saves
 * are done. note() goes through run(), so journal records keep their queued order. m_pending is
 * separate: run() leaves it alone, while settled() counts it down and at zero calls what
 * whenIdle() stored.
 */
#include "app/save_queue.h"

#include "records/saved_recording.h"

#include <QRunnable>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

class Task : public QRunnable
{
public:
    explicit Task(std::function<void()> work) : m_work(std::move(work)) {}
    void run() override { m_work(); }

private:
    std::function<void()> m_work;
};

} // namespace

SaveQueue::SaveQueue(QObject *parent) : QObject(parent)
{
    // One thread: the work is done in the order it was given.
    m_worker.setMaxThreadCount(1);
    // Kept for the whole session: an answer's saving starts at once, and
    // the worker's thread stays the same one (see onWorker).
    m_worker.setExpiryTimeout(-1);
}

SaveQueue::~SaveQueue()
{
    waitForWorker();
}

void SaveQueue::run(std::function<void()> work)
{
    m_worker.start(new Task([this, work] {
        m_workerThread.storeRelease(QThread::currentThread());
        work();
    }));
}

bool SaveQueue::onWorker() const
{
    return m_workerThread.loadAcquire() == QThread::currentThread();
}

void SaveQueue::waitForWorker()
{
    // On the worker, waiting would include the very task that waits and never end.
    if (!onWorker())
        m_worker.waitForDone();
}

bool SaveQueue::waitForWorker(int boundMs)
{
    // False at once on the worker itself, as well as when the bound runs out.
    return !onWorker() && m_worker.waitForDone(boundMs);
}

void SaveQueue::settled()
{
    if (--m_pending > 0)
        return;
    // Copied and cleared before the calls: a callback that calls whenIdle() again adds to a fresh
    // list, not the one being walked.
    const QList<std::function<void(bool)>> then = m_whenIdle;
    m_whenIdle.clear();
    for (const std::function<void(bool)> &call : then)
        call(true);
}

void SaveQueue::note(const QString &journalPath, const recording::JournalRecord &record,
                     const QString &recordingPath, const QString &recordingsFolder)
{
    run([journalPath, record, recordingPath, recordingsFolder] {
        // A failed folder sync is only logged; the record is still written.
        if (!recording::syncFoldersUpTo(recordingPath, recordingsFolder))
            qWarning("folders of %s not synced", qPrintable(recordingPath));
        if (!recording::appendJournalRecord(journalPath, record))
            qWarning("journal record not written to %s: %s", qPrintable(journalPath),
                     recording::journalLine(record).constData());
    });
}

void SaveQueue::whenIdle(std::function<void()> then)
{
    if (m_pending == 0)
        QTimer::singleShot(0, this, then);
    else
        m_whenIdle.append([then](bool) { then(); });
}

void SaveQueue::whenIdle(int boundMs, std::function<void(bool idle)> then)
{
    // Called once, by whichever comes first: the last save, or the bound.
    auto called = std::make_shared<bool>(false);
    const auto once = [called, then](bool idle) {
        if (!*called) {
            *called = true;
            then(idle);
        }
    };
    if (m_pending == 0) {
        // Even when idle, the callback waits for the event loop and does not run inside this call.
        QTimer::singleShot(0, this, [once] { once(true); });
        return;
    }
    m_whenIdle.append(once);
    // If the bound wins, the stored call stays in m_whenIdle until settled() reaches zero, then
    // finds the flag set.
    QTimer::singleShot(boundMs, this, [once] { once(false); });
}
