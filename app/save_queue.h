#pragma once

#include "records/shift_journal.h"

#include <QAtomicPointer>
#include <QList>
#include <QObject>
#include <QThreadPool>

#include <functional>

// The one worker thread that writes the recordings' files: report lines,
// journal records, the syncing and hashing of a finished recording. Each can
// wait on a slow disk, and the window must not; one thread keeps the report's
// lines and the journal's records in the order they were given. It also
// counts the recordings given over for saving and not yet told, for the
// window to wait on (see RecordingSession).
class SaveQueue : public QObject
{
    Q_OBJECT

public:
    explicit SaveQueue(QObject *parent = nullptr);
    // Waits for the work given (see waitForWorker).
    ~SaveQueue() override;

    // Runs `work` on the worker, after everything given before it.
    void run(std::function<void()> work);
    // Appends a record to the journal (a recording's "begin"), after putting
    // on the disk the folder entries from `recordingPath`'s folder up to
    // `recordingsFolder`, which the window made it without waiting for. A
    // failure is only logged: the recording's "end" record will say it
    // again, and the operator is told then.
    void note(const QString &journalPath, const recording::JournalRecord &record,
              const QString &recordingPath, const QString &recordingsFolder);

    // True on the worker's own thread: whatever runs there must never wait
    // for the worker.
    bool onWorker() const;
    // Waits until the worker has done everything given, unless called on
    // the worker itself (a fatal error raised there), which would wait
    // forever. Uses no event loop.
    void waitForWorker();

    // A recording is given over for saving; settled() once it is saved and
    // told. Window's thread only.
    void held() { ++m_pending; }
    void settled();
    // Saves given and not yet done and told.
    bool busy() const { return m_pending > 0; }

    // Nothing more is told from now on (the program is being ended): the
    // saves go on, their outcomes only logged.
    void stopTelling() { m_telling = false; }
    bool telling() const { return m_telling; }
    // Calls `then(true)` on the window's thread once every save given so
    // far is done and told (at once, as an event, when there is none), or
    // `then(false)` when `boundMs` has passed before that: the ending of the
    // program waits for its recordings, but not for a disk that no longer
    // answers.
    void whenIdle(int boundMs, std::function<void(bool idle)> then);
    // The same without a bound, for what may wait as long as the saving.
    void whenIdle(std::function<void()> then);
    // The same for the worker: true once it has done everything given,
    // false when `boundMs` passed first (or when called on the worker).
    bool waitForWorker(int boundMs);

private:
    QThreadPool m_worker;
    QAtomicPointer<QThread> m_workerThread;
    int m_pending = 0;
    bool m_telling = true;
    QList<std::function<void(bool)>> m_whenIdle;
};
