#pragma once

#include "listening/input_guard.h"
#include "listening/silence_watch.h"
#include "listening/voice_watch.h"
#include "records/noticed_events.h"

#include <QDateTime>
#include <QList>
#include <QMutex>

// What one recording's watches noticed, as journal records (see
// noticed_events.h), made as it happens: each look at the watches gives the
// records of what began or ended since the last one. The watches are looked
// at on the window's thread, from the recording's tick; the records are
// written by the save worker. The stretches still open are closed when the
// recording ends, from whichever thread ends it.
class SessionNotes
{
public:
    // The recording's "begin" record, for the identity every record
    // repeats, and its start, for the times into it.
    void start(const recording::JournalRecord &begin, const QDateTime &startedAt);
    bool started() const { return m_startedAt.isValid(); }

    // What the watches show now, against the last look: the records of the
    // stretches begun and ended since. `voice`: an answer's voice watch;
    // nullptr for the shift, whose sound between answers is no voice's.
    QList<recording::JournalRecord> look(const recording::InputGuard &input,
                                         const recording::SilenceWatch &silence,
                                         const recording::VoiceWatch *voice);
    // A thing at one time (capture_ended, writer_killed), or a stretch
    // told at once (unrecorded_voice, window_stalled).
    recording::JournalRecord moment(const QString &event, const QDateTime &at) const;
    recording::JournalRecord span(const QString &event, const QDateTime &from,
                                  const QDateTime &to) const;

    // The stretches still open, closed at `end`: the recording's end. Any
    // thread; afterwards nothing more is noted.
    QList<recording::JournalRecord> closeAll(const QDateTime &end);

private:
    qint64 msInto(const QDateTime &at) const;
    recording::JournalRecord opening(const QString &event, const QDateTime &from);
    recording::JournalRecord closing(const QString &opening, const QDateTime &to);
    void lookAtInput(const recording::InputGuard &input, QList<recording::JournalRecord> &out);
    // A watch's stretches (start, seconds): those new since the last look
    // are opened, those over are closed.
    template <typename Stretches>
    void lookAtStretches(const Stretches &stretches, bool lastGoesOn, const QString &opens,
                         int *opened, int *closed, QList<recording::JournalRecord> &out);

    recording::JournalRecord m_recording;
    QDateTime m_startedAt;
    mutable QMutex m_lock;
    bool m_closed = false;
    QList<recording::JournalRecord> m_open; // opening records not yet closed
    int m_inputClosed = 0;                  // the guard's ended stretches noted
    QDateTime m_inputOpenSince;             // the guard's running fault, noted
    int m_silenceOpened = 0, m_silenceClosed = 0;
    int m_voiceOpened = 0, m_voiceClosed = 0;
};

// Appends `records` to the journal at `journalPath` (the save worker's
// thread). A record that cannot be written is only logged: the recording
// goes on, and its "end" record tells the operator of a journal that cannot
// be written.
void appendNotes(const QString &journalPath, const QList<recording::JournalRecord> &records);
