#pragma once

#include "app/recording_save.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QThreadPool>

#include <functional>

// The saving of recordings, off the window's thread: syncing to the disk,
// hashing and measuring a file and appending to the report and the journal
// can each wait on a slow disk, and the window must not. The end of the
// writer is awaited as an event (recording::whenEnded); then one worker
// thread takes the rest in the order given, so the report's lines and the
// journal's records stay in the order of the answers.
class SaveQueue : public QObject
{
    Q_OBJECT

public:
    explicit SaveQueue(QObject *parent = nullptr);
    // Saves whatever is still waiting for its writer, here and now (bounded
    // by each job's writerMs), and waits for the worker: nothing given is
    // left unsaved, even where the window goes without an ending.
    ~SaveQueue() override;

    // Once job.writer has ended (or job.writerMs has passed), saves the
    // recording (recording::saveRecording) on the worker; `done` is then
    // called on the window's thread with what came of it, unless telling
    // has been stopped.
    void save(const recording::SaveJob &job,
              std::function<void(const recording::SaveOutcome &)> done);
    // Appends a record to the journal (a recording's "begin"), after putting
    // on the disk the folder entries from `recordingPath`'s folder up to
    // `recordingsFolder`, which the window made it without waiting for. A
    // failure is only logged: the recording's "end" record will say it
    // again, and the operator is told then.
    void note(const QString &journalPath, const recording::JournalRecord &record,
              const QString &recordingPath, const QString &recordingsFolder);

    // Saves given and not yet done and told.
    bool busy() const { return m_pending > 0; }

    // Nothing more is told from now on (the program is being ended): the
    // saves go on, their outcomes only logged.
    void stopTelling() { m_telling = false; }
    // Calls `then` on the window's thread once every save given so far is
    // done and told; at once, as an event, when there is none.
    void whenIdle(std::function<void()> then);
    // Saves everything given so far here and now, on this thread, without
    // the event loop (from inside exit()): what still waits for its writer
    // waits for it (bounded by its writerMs), and nothing more is told.
    void finishNow();

private:
    struct Waiting {
        recording::SaveJob job;
        std::function<void(const recording::SaveOutcome &)> done;
    };
    void startSaving(recording::SaveJob job,
                     std::function<void(const recording::SaveOutcome &)> done);
    void savedOne();

    QThreadPool m_worker;
    QMap<int, Waiting> m_waiting; // for their writers' ends
    int m_nextId = 0;
    int m_pending = 0;
    bool m_telling = true;
    QList<std::function<void()>> m_whenIdle;
};
