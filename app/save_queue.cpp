#include "app/save_queue.h"

#include "capture/process_end.h"

#include <QRunnable>
#include <QTimer>

namespace {

class Task : public QRunnable
{
public:
    explicit Task(std::function<void()> work) : m_work(std::move(work)) {}
    void run() override { m_work(); }

private:
    std::function<void()> m_work;
};

// Into the session's log as well: at the program's end nobody is left to
// read a message box.
void logFailures(const recording::SaveJob &job, const recording::SaveOutcome &outcome)
{
    if (!outcome.reported)
        qWarning("report line not written to %s: %s", qPrintable(job.reportPath),
                 qPrintable(job.reportLine));
    if (!outcome.journaled)
        qWarning("journal record not written to %s: %s", qPrintable(job.journalPath),
                 recording::journalLine(outcome.record).constData());
}

} // namespace

SaveQueue::SaveQueue(QObject *parent) : QObject(parent)
{
    // One thread: the work is done in the order it was given.
    m_worker.setMaxThreadCount(1);
    // Kept for the whole session: an answer's saving starts at once.
    m_worker.setExpiryTimeout(-1);
}

SaveQueue::~SaveQueue()
{
    finishNow();
}

void SaveQueue::finishNow()
{
    m_telling = false;
    m_worker.waitForDone();
    const QMap<int, Waiting> waiting = m_waiting;
    m_waiting.clear();
    for (const Waiting &w : waiting)
        logFailures(w.job, recording::saveRecording(w.job));
}

void SaveQueue::save(const recording::SaveJob &job,
                     std::function<void(const recording::SaveOutcome &)> done)
{
    ++m_pending;
    const int id = m_nextId++;
    m_waiting.insert(id, {job, std::move(done)});
    recording::whenEnded({job.writer}, job.writerMs, this, [this, id](bool) {
        // Saved already by finishNow().
        if (!m_waiting.contains(id))
            return;
        Waiting waiting = m_waiting.take(id);
        // Its wait is over: the worker does not wait for the writer again.
        waiting.job.writerMs = 0;
        startSaving(waiting.job, waiting.done);
    });
}

void SaveQueue::startSaving(recording::SaveJob job,
                            std::function<void(const recording::SaveOutcome &)> done)
{
    m_worker.start(new Task([this, job, done] {
        const recording::SaveOutcome outcome = recording::saveRecording(job);
        logFailures(job, outcome);
        // Back on the window's thread; dropped with this object.
        QMetaObject::invokeMethod(
            this,
            [this, outcome, done] {
                if (m_telling)
                    done(outcome);
                savedOne();
            },
            Qt::QueuedConnection);
    }));
}

void SaveQueue::savedOne()
{
    if (--m_pending > 0)
        return;
    const QList<std::function<void()>> then = m_whenIdle;
    m_whenIdle.clear();
    for (const std::function<void()> &call : then)
        call();
}

void SaveQueue::note(const QString &journalPath, const recording::JournalRecord &record,
                     const QString &recordingPath, const QString &recordingsFolder)
{
    m_worker.start(new Task([journalPath, record, recordingPath, recordingsFolder] {
        if (!recording::syncFoldersUpTo(recordingPath, recordingsFolder))
            qWarning("folders of %s not synced", qPrintable(recordingPath));
        if (!recording::appendJournalRecord(journalPath, record))
            qWarning("journal record not written to %s: %s", qPrintable(journalPath),
                     recording::journalLine(record).constData());
    }));
}

void SaveQueue::whenIdle(std::function<void()> then)
{
    if (m_pending == 0)
        QTimer::singleShot(0, this, then);
    else
        m_whenIdle.append(std::move(then));
}
