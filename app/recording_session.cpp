#include "app/recording_session.h"

#include "app/save_queue.h"
#include "records/time_text.h"

// A recording session's start, its seconds and what its watches notice on
// the way; its ending, from the stop to the save, is session_ending.cpp's.

using recording::JournalRecord;

bool RecordingSession::start(const QString &path, int fd, const QDateTime &stamp)
{
    m_path = path;
    // The writer writes through the file the station made, not through its
    // name.
    if (m_kind == Kind::Shift) {
        m_pipeline = recording::startCapturePipeline(path, fd);
        if (!m_pipeline.started())
            return false;
    } else {
        m_launch = recording::startAnswerCapture(path, fd);
        if (!m_launch.started)
            return false;
    }
    m_startedAt = stamp;
    m_sinceStart.start();
    m_watch.start(path);
    // The silence watch reads the file the capture writes, through the
    // station's own descriptor, whatever becomes of its name.
    m_silence.start(path, fd);
    // An answer's voice all along; the shift's only while no answer
    // records (listenBetweenAnswers), for an answer the operator forgot to
    // record: its hours would cost more CPU than the rest of the station's
    // work, for faults each answer shows itself.
    m_voice.start(path, fd);
    m_voiceOn = m_kind == Kind::Answer;
    m_input.start(m_kind == Kind::Shift ? m_pipeline.arecord.pid : m_launch.pid);
    return true;
}

void RecordingSession::listenBetweenAnswers(bool on)
{
    if (m_kind != Kind::Shift || on == m_voiceOn)
        return;
    m_voiceOn = on;
    if (on)
        m_voice.forgetHeard();
}

QString RecordingSession::failedProgram() const
{
    return m_kind == Kind::Shift ? m_pipeline.failedProgram() : m_launch.program;
}

void RecordingSession::begin(const JournalRecord &record, const QString &journalPath,
                             const QString &reportPath, const QString &recordingsFolder,
                             const QString &fileInRecordings)
{
    m_begin = record;
    m_begin.file = fileInRecordings;
    m_journalPath = journalPath;
    m_reportPath = reportPath;
    m_saves.note(journalPath, m_begin, m_path, recordingsFolder);
    m_notes.start(m_begin, m_startedAt);
}

void RecordingSession::noteLater(const QList<JournalRecord> &records)
{
    if (records.isEmpty() || m_journalPath.isEmpty())
        return;
    const QString path = m_journalPath;
    m_saves.run([path, records] { appendNotes(path, records); });
}

void RecordingSession::noteUnrecordedVoice(const QDateTime &from, const QDateTime &to)
{
    if (m_notes.started())
        noteLater({m_notes.span(QStringLiteral("unrecorded_voice"), from, to)});
}

void RecordingSession::lookAtWatches(bool stoppedByItself)
{
    if (!m_notes.started())
        return;
    QList<JournalRecord> notes =
        m_notes.look(m_input, m_silence, m_kind == Kind::Answer ? &m_voice : nullptr);
    const qint64 now = m_sinceStart.elapsed();
    if (now - m_lastTickMs > stallNotedMs)
        notes << m_notes.span(QStringLiteral("window_stalled"), m_startedAt.addMSecs(m_lastTickMs),
                              m_startedAt.addMSecs(now));
    m_lastTickMs = now;
    if (stoppedByItself)
        notes << m_notes.moment(QStringLiteral("capture_ended"), QDateTime::currentDateTime());
    noteLater(notes);
}

bool RecordingSession::captureAlive() const
{
    return m_kind == Kind::Shift ? m_pipeline.alive() : m_launch.alive();
}

recording::ProcessHandle RecordingSession::writer() const
{
    // lame finishes the shift's file at the end of its input.
    return m_kind == Kind::Shift ? m_pipeline.lame.handle : m_launch.handle;
}

void RecordingSession::stopCapture() const
{
    if (m_kind == Kind::Shift)
        recording::stopCapture(m_pipeline);
    else
        recording::stopCapture(m_launch);
}

bool RecordingSession::tick()
{
    // A second a tick, and more where the monotonic clock says more: a
    // window that stalled for seconds (a slow disk, a busy machine) gets one
    // tick for all of them, and the countdown and the report's duration
    // must still keep wall time.
    const int seconds = qMax(m_seconds + 1, int(m_sinceStart.elapsed() / 1000));
    m_seconds = seconds;
    if (m_stopped)
        return false;
    const bool stopped = m_watch.tick(captureAlive());
    m_silence.tick();
    if (m_voiceOn)
        m_voice.tick();
    lookAtWatches(stopped);
    QList<JournalRecord::Silence> silences;
    for (const recording::SilentStretch &stretch : m_silence.stretches()) {
        const qint64 from = qMax<qint64>(0, m_startedAt.msecsTo(stretch.start));
        silences.append({from, from + qRound64(stretch.seconds * 1000)});
    }
    {
        QMutexLocker lock(&m_silenceLock);
        m_silences = silences;
    }
    emit ticked(seconds);
    return stopped;
}

namespace recording {

JournalRecord shiftBegin(const QString &shift, const QString &stream, const QString &room,
                         const QDateTime &startedAt)
{
    JournalRecord begin;
    begin.kind = JournalRecord::Kind::Shift;
    begin.shift = shift;
    begin.stream = stream;
    begin.room = room;
    begin.date = startedAt.date().toString(Qt::ISODate);
    begin.start = clockText(startedAt.time());
    return begin;
}

JournalRecord answerBegin(int number, const QString &className, const QString &name,
                          bool extended, const QDateTime &startedAt)
{
    JournalRecord begin;
    begin.kind = JournalRecord::Kind::Answer;
    begin.number = number;
    begin.className = className;
    begin.name = name;
    begin.extended = extended;
    begin.date = startedAt.date().toString(Qt::ISODate);
    begin.start = clockText(startedAt.time());
    return begin;
}

} // namespace recording
