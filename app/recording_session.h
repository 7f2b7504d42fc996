#pragma once

#include "app/recording_save.h"
#include "app/session_notes.h"
#include "capture/external_tools.h"
#include "listening/input_guard.h"
#include "listening/recording_watch.h"
#include "listening/silence_watch.h"
#include "listening/voice_watch.h"
#include "listening/watch_scale.h"
#include "records/shift_journal.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <mutex>

class SaveQueue;

// One recording from its start to its "end" record: the shift's, or one
// answer's. It owns the capture and its writer (lame for the shift, ffmpeg
// for an answer), the recording and silence watches, the input guard, the
// journal's "begin" and "end" records and the saving; the window only starts
// it, ticks it, and tells the operator what `saved` says.
//
// Every ending goes through end(): the report line first (an answer's), then
// the writer's end, then the file synced and measured and the "end" record
// with its hash. A writer that has not finished the file within writerWaitMs
// is killed, and the record says so: no hash is written of a file that may
// still grow.
class RecordingSession : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Shift, Answer };
    enum class EndReason {
        Stopped,      // the operator's stop
        TimedOut,     // the answer's countdown ran out
        Signal,       // SIGTERM, SIGHUP or SIGINT: ended without a word
        Exit,         // exit() or a fatal error inside a library
        DisplayLost,  // the X server went; the program leaves through exit()
        WriterFailed, // stopped by the operator after the capture had ended by itself
        Recovered     // finished by a later start after a crash (see finishInterrupted)
    };
    // How long the writer is given to finish its file after the stop: 5 s
    // for the station; the tests shorten it with the watch times.
    static int writerWaitMs() { return qRound(5000 * recording::watchScale()); }
    // How long a close or an ending by signal waits for the recordings to
    // be saved: the writer's bound, its kill, and seconds more for syncing
    // and hashing on a slow disk. What is not saved by then is left to the
    // next start, which finishes it (see finishInterrupted). 20 s for the
    // station; the tests shorten it with the watch times.
    static int endingBoundMs() { return qRound(20000 * recording::watchScale()); }

    RecordingSession(Kind kind, SaveQueue &saves, QObject *parent = nullptr);
    // An ending under way is finished here and now, without the event loop;
    // a recording never ended is left running, as a crash would leave it.
    ~RecordingSession() override;

    // Starts the capture writing through `fd`, the file the station made at
    // `path`. `stamp` is the recording's one start time, read as its capture
    // starts: its file name, its report line, its journal records and a
    // recovery all take it from here (startedAt()). False when a program
    // could not be started (failedProgram()).
    bool start(const QString &path, int fd, const QDateTime &stamp);
    QString failedProgram() const;
    // Once started, the "begin" record (its `file` is filled in here),
    // written to `journalPath`; `reportPath` gets an answer's line at the end.
    void begin(const recording::JournalRecord &record, const QString &journalPath,
               const QString &reportPath, const QString &recordingsFolder,
               const QString &fileInRecordings);

    // One second of the recording: counts it, and looks at the file and the
    // capture. True when the capture has stopped by itself.
    bool tick();

    // Ends the recording. On the window's thread the writer is awaited as
    // an event and `saved` is emitted once the recording is saved. For Exit
    // and DisplayLost, or called on any other thread, it is all done here
    // and now with nothing of the event loop (see endAllNow).
    void end(EndReason reason);
    // Ends every recording of `saves` not yet saved, from an exit path on
    // any thread: all report lines at once, then one bound for all writers.
    static void endAllNow(SaveQueue &saves, EndReason reason);

    bool ended() const { return m_stopped; }
    // True once the saving has told its outcome (or has settled without a
    // word, the program being ended): only then may the session go.
    bool told() const { return m_told; }
    // The recordings of `saves` that have ended and are not yet saved:
    // each one's file, and its report line while that is not on the disk.
    struct Unsaved {
        QString path;
        QString reportLine;
    };
    static QList<Unsaved> unsaved(SaveQueue &saves);
    bool captureAlive() const;
    QString path() const { return m_path; }
    QDateTime startedAt() const { return m_startedAt; }
    // Set by end(): when, after how many seconds, and whether the capture
    // was still running then.
    QDateTime stoppedAt() const { return m_stoppedAt; }
    int seconds() const { return m_seconds; }
    bool captureWasRunning() const { return m_captureWasRunning; }
    const recording::SilenceWatch &silence() const { return m_silence; }
    // An answer's: a minute of sound without a voice. The shift's: a voice
    // while no answer records (see listenBetweenAnswers).
    const recording::VoiceWatch &voice() const { return m_voice; }
    // The shift's voice watch on (between answers, afresh) or off (while an
    // answer records); an answer's is always on.
    void listenBetweenAnswers(bool on);
    recording::InputGuard &input() { return m_input; }
    const recording::InputGuard &input() const { return m_input; }
    // The forgotten-answer reminder came: the shift's journal gets the
    // stretch of voice it heard (window's thread).
    void noteUnrecordedVoice(const QDateTime &from, const QDateTime &to);
    // A tick that came this much later than the one before it is a stall of
    // the window's thread, noted in the journal: the clocks caught up.
    static constexpr int stallNotedMs = 2000;

    // Finishes in the journal at `journalPath` a recording that a crash left
    // with a "begin" and no "end": its "end" record from the file as it is,
    // and for an answer its report line in `reportPath`, unless the report
    // has it already. The capture must have ended (or been killed:
    // `writerKilled`). Returns the report line written, or empty.
    static QString finishInterrupted(const recording::JournalRecord &begin,
                                     const QString &journalPath, const QString &reportPath,
                                     const QString &recordingsFolder, bool writerKilled);

signals:
    // The recording is saved (window's thread), unless the saves stopped
    // telling; not for an exit path.
    void saved(RecordingSession::EndReason reason, const recording::SaveOutcome &outcome);
    // Each second counted by tick().
    void ticked(int seconds);

private:
    recording::ProcessHandle writer() const;
    void stopCapture() const;
    // Under m_endLock: stops the capture and fixes the "end" record and the
    // report line, once.
    void stopHere(EndReason reason);
    void writeLine();
    void killWriter();
    // Saves once the writer has ended; kills it at the first bound.
    void awaitWriter(int boundMs);
    // Saves on the worker; `tell`: then back to the window's thread.
    void queueSave();
    recording::SaveOutcome saveHere(bool *done);
    // The exit paths' ending of `sessions`, on the calling thread.
    static void endNow(SaveQueue &saves, const QList<RecordingSession *> &sessions,
                       EndReason reason);
    void saveTold(const recording::SaveOutcome &outcome);
    // What the station noticed goes to the journal through the worker.
    void noteLater(const QList<recording::JournalRecord> &records);
    void lookAtWatches(bool stoppedByItself);

    const Kind m_kind;
    SaveQueue &m_saves;
    recording::Pipeline m_pipeline; // the shift's
    recording::Launch m_launch;     // an answer's
    QString m_path;
    QDateTime m_startedAt;
    recording::RecordingWatch m_watch;
    recording::SilenceWatch m_silence;
    recording::VoiceWatch m_voice;
    bool m_voiceOn = false;
    recording::InputGuard m_input;
    recording::JournalRecord m_begin;
    QString m_journalPath;
    QString m_reportPath;
    SessionNotes m_notes;
    qint64 m_lastTickMs = 0; // on m_sinceStart

    std::atomic<int> m_seconds{0};
    QElapsedTimer m_sinceStart; // from the capture's start
    // The silence watch's stretches as of the last tick, for an exit path
    // on another thread.
    mutable QMutex m_silenceLock;
    QList<recording::JournalRecord::Silence> m_silences;

    // The ending, taken step by step by whichever thread gets there first.
    std::recursive_mutex m_endLock;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_lineClaimed{false};
    std::atomic<bool> m_reported{true};
    std::atomic<bool> m_saveClaimed{false};
    EndReason m_reason = EndReason::Stopped;
    bool m_told = false;
    bool m_captureWasRunning = false;
    QDateTime m_stoppedAt;
    QDateTime m_killedAt;
    recording::JournalRecord m_end;
    // Written just before m_end: the stretches the ending closed, and the
    // writer's killing.
    QList<recording::JournalRecord> m_lastNotes;
    QString m_line;
};

namespace recording {
// The "begin" records, as the window knows them when a recording starts.
JournalRecord shiftBegin(const QString &shift, const QString &stream, const QString &room,
                         const QDateTime &startedAt);
JournalRecord answerBegin(int number, const QString &className, const QString &name,
                          bool extended, const QDateTime &startedAt);
} // namespace recording
