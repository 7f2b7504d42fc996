#include "app/recording_session.h"

#include "app/save_queue.h"
#include "capture/process_end.h"
#include "records/shift_report.h"
#include "records/time_text.h"

#include <QThread>

#include <csignal>

// Every ending of a recording session: the stop, the report line, the
// writer awaited (and killed at its bound), the save, and the exit paths'
// ending of all sessions at once, which the registry of sessions is for.

namespace {

using recording::JournalRecord;

// After SIGKILL the writer is gone at once, unless the kernel holds it in a
// write to a disk that does not answer; it is then looked at again and again,
// but no hash is written before it has gone.
constexpr int kKilledWaitMs = 60000;
// An exit path cannot wait that long: what it leaves without an "end" record
// the next start finishes (see finishInterrupted).
constexpr int kKilledWaitAtExitMs = 1000;

// The sessions that an exit path may have to end, of every window.
std::recursive_mutex g_registryLock;
QList<RecordingSession *> g_sessions;

} // namespace

RecordingSession::RecordingSession(Kind kind, SaveQueue &saves, QObject *parent)
    : QObject(parent), m_kind(kind), m_saves(saves)
{
    std::lock_guard<std::recursive_mutex> lock(g_registryLock);
    g_sessions.append(this);
}

RecordingSession::~RecordingSession()
{
    {
        std::lock_guard<std::recursive_mutex> lock(g_registryLock);
        g_sessions.removeOne(this);
    }
    if (m_stopped && !m_saveClaimed)
        endNow(m_saves, {this}, m_reason);
    // Its work on the worker refers to it.
    m_saves.waitForWorker();
}

void RecordingSession::stopHere(EndReason reason)
{
    std::lock_guard<std::recursive_mutex> lock(m_endLock);
    if (m_stopped.exchange(true))
        return;
    m_captureWasRunning = captureAlive();
    m_reason = reason == EndReason::Stopped && !m_captureWasRunning ? EndReason::WriterFailed
                                                                     : reason;
    stopCapture();
    m_stoppedAt = QDateTime::currentDateTime();
    // A stretch still going on ends with the recording.
    m_lastNotes = m_notes.closeAll(m_stoppedAt);
    m_end = m_begin;
    m_end.event = JournalRecord::Event::End;
    m_end.stop = recording::clockText(m_stoppedAt.time());
    m_end.durationSeconds = m_seconds;
    m_end.timedOut = m_reason == EndReason::TimedOut;
    {
        QMutexLocker silenceLock(&m_silenceLock);
        m_end.silences = m_silences;
    }
    if (m_kind == Kind::Answer) {
        // A timed-out answer is an answer too: it gets its line like any other.
        m_line = recording::reportLine({m_begin.number, m_begin.name, m_begin.className,
                                        m_begin.start, m_end.stop,
                                        recording::minutesSeconds(m_seconds), m_begin.extended});
        m_end.reportLine = m_line;
        m_reported = false;
    }
}

void RecordingSession::writeLine()
{
    if (m_kind != Kind::Answer || m_lineClaimed.exchange(true))
        return;
    m_reported = recording::appendReportLine(m_reportPath, m_line);
    // Into the session's log as well: at the program's end nobody is left
    // to read a message box.
    if (!m_reported)
        qWarning("report line not written to %s: %s", qPrintable(m_reportPath),
                 qPrintable(m_line));
}

void RecordingSession::end(EndReason reason)
{
    if (reason == EndReason::Exit || reason == EndReason::DisplayLost ||
        QThread::currentThread() != thread()) {
        std::lock_guard<std::recursive_mutex> lock(g_registryLock);
        endNow(m_saves, {this}, reason);
        return;
    }
    if (m_stopped)
        return;
    // What ended since the last tick is noted as it was, not as cut off.
    lookAtWatches(false);
    stopHere(reason);
    m_watch.stop();
    m_silence.stop();
    m_voice.stop();
    m_input.stop();
    m_saves.held();
    // The line needs nothing from the file: on the disk before any waiting.
    m_saves.run([this] { writeLine(); });
    awaitWriter(writerWaitMs());
}

void RecordingSession::awaitWriter(int boundMs)
{
    recording::whenEnded({writer()}, boundMs, this, [this](bool ended) {
        if (ended) {
            queueSave();
            return;
        }
        if (m_killedAt.isValid())
            qWarning("the killed capture of %s has not ended yet", qPrintable(m_path));
        else
            killWriter();
        awaitWriter(kKilledWaitMs);
    });
}

void RecordingSession::killWriter()
{
    std::lock_guard<std::recursive_mutex> lock(m_endLock);
    if (!writer().alive())
        return;
    // Through the station's own handle: it can reach no other process.
    writer().signal(SIGKILL);
    m_killedAt = QDateTime::currentDateTime();
    m_end.writerKilled = true;
    if (m_notes.started())
        m_lastNotes << m_notes.moment(QStringLiteral("writer_killed"), m_killedAt);
    qWarning("the capture of %s had not finished its file in %d ms: killed", qPrintable(m_path),
             writerWaitMs());
}

void RecordingSession::queueSave()
{
    m_saves.run([this] {
        bool done = false;
        const recording::SaveOutcome outcome = saveHere(&done);
        if (!done)
            return;
        // Back on the window's thread; dropped with this object.
        QMetaObject::invokeMethod(
            this, [this, outcome] { saveTold(outcome); }, Qt::QueuedConnection);
    });
}

recording::SaveOutcome RecordingSession::saveHere(bool *done)
{
    *done = !m_saveClaimed.exchange(true);
    if (!*done)
        return recording::SaveOutcome();
    writeLine();
    recording::SaveJob job;
    job.recordingPath = m_path;
    job.journalPath = m_journalPath;
    QList<JournalRecord> lastNotes;
    {
        std::lock_guard<std::recursive_mutex> lock(m_endLock);
        job.record = m_end;
        lastNotes = m_lastNotes;
        job.listenForSpeech = m_kind == Kind::Answer && (m_reason == EndReason::Stopped ||
                                                         m_reason == EndReason::TimedOut ||
                                                         m_reason == EndReason::WriterFailed);
    }
    // Before the "end" record: a reader finds every stretch closed by then.
    appendNotes(m_journalPath, lastNotes);
    recording::SaveOutcome outcome = recording::saveRecording(job);
    outcome.reported = m_reported;
    outcome.writerKilledAt = m_killedAt;
    if (!outcome.journaled)
        qWarning("journal record not written to %s: %s", qPrintable(m_journalPath),
                 recording::journalLine(outcome.record).constData());
    return outcome;
}

void RecordingSession::saveTold(const recording::SaveOutcome &outcome)
{
    m_told = true;
    if (m_saves.telling())
        emit saved(m_reason, outcome);
    m_saves.settled();
}

QList<RecordingSession::Unsaved> RecordingSession::unsaved(SaveQueue &saves)
{
    std::lock_guard<std::recursive_mutex> lock(g_registryLock);
    QList<Unsaved> left;
    for (RecordingSession *session : qAsConst(g_sessions)) {
        if (&session->m_saves != &saves || !session->m_stopped || session->m_told)
            continue;
        std::lock_guard<std::recursive_mutex> endLock(session->m_endLock);
        const bool lineOnDisk = session->m_lineClaimed && session->m_reported;
        left.append({session->m_path, lineOnDisk ? QString() : session->m_line});
    }
    return left;
}

void RecordingSession::endAllNow(SaveQueue &saves, EndReason reason)
{
    std::lock_guard<std::recursive_mutex> lock(g_registryLock);
    QList<RecordingSession *> sessions;
    for (RecordingSession *session : qAsConst(g_sessions)) {
        if (&session->m_saves == &saves)
            sessions << session;
    }
    endNow(saves, sessions, reason);
}

void RecordingSession::endNow(SaveQueue &saves, const QList<RecordingSession *> &all,
                              EndReason reason)
{
    QList<RecordingSession *> sessions;
    for (RecordingSession *session : all) {
        if (!session->m_saveClaimed && session->m_startedAt.isValid())
            sessions << session;
    }
    // The report lines first, at once: nothing of a recording is worth more
    // to the operator, and none of them waits for a writer.
    for (RecordingSession *session : qAsConst(sessions)) {
        session->stopHere(reason);
        session->writeLine();
    }
    // What the worker holds of them is done first; the worker itself (a
    // fatal error raised there) leaves it undone rather than wait for itself.
    saves.waitForWorker();
    QList<recording::ProcessHandle> writers;
    for (RecordingSession *session : qAsConst(sessions))
        writers << session->writer();
    if (!recording::waitQuietly(writers, writerWaitMs())) {
        for (RecordingSession *session : qAsConst(sessions))
            session->killWriter();
        recording::waitQuietly(writers, kKilledWaitAtExitMs);
    }
    for (RecordingSession *session : qAsConst(sessions)) {
        if (session->writer().alive()) {
            qWarning("%s not saved: its capture has not ended", qPrintable(session->m_path));
            continue;
        }
        bool done = false;
        session->saveHere(&done);
    }
}
