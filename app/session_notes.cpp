/*
 * Turns what the input, silence and voice watches have gathered into journal records, by comparing
 * their lists of stretches with positions kept from the last look. look() returns an opening
 * record when a stretch appears and a closing one when it is over, keeping the opening in m_open
 * in between. closeAll() closes what is left there and makes later looks return nothing; before
 * start() both return nothing. Records are only handed back here, and appendNotes() puts them into
 * the journal.
 */
#include "app/session_notes.h"

using recording::JournalRecord;

namespace {

// The name is also the key by which closing() finds the open record, so a fault must map to the
// same text at both ends. None gives an empty string, which lookAtInput() skips.
QString openingEventOf(recording::InputFault fault)
{
    switch (fault) {
    case recording::InputFault::Muted:
        return QStringLiteral("input_muted");
    case recording::InputFault::Quiet:
        return QStringLiteral("input_quiet");
    case recording::InputFault::Unplugged:
        return QStringLiteral("input_unplugged");
    case recording::InputFault::Moved:
        return QStringLiteral("input_switched");
    case recording::InputFault::Gone:
        return QStringLiteral("input_gone");
    case recording::InputFault::ServerGone:
        return QStringLiteral("server_lost");
    case recording::InputFault::None:
        break;
    }
    return QString();
}

} // namespace

void SessionNotes::start(const JournalRecord &begin, const QDateTime &startedAt)
{
    QMutexLocker lock(&m_lock);
    m_recording = begin;
    m_startedAt = startedAt;
}

qint64 SessionNotes::msInto(const QDateTime &at) const
{
    // A time before the recording's start counts as 0: a fault noticed 200 ms early gives -200,
    // clamped to 0.
    return qMax<qint64>(0, m_startedAt.msecsTo(at));
}

JournalRecord SessionNotes::moment(const QString &event, const QDateTime &at) const
{
    // Takes no lock, so it still works after closeAll(), as when a writer is killed late.
    return recording::noticeRecord(m_recording, event, at, msInto(at));
}

JournalRecord SessionNotes::span(const QString &event, const QDateTime &from,
                                 const QDateTime &to) const
{
    return recording::noticeSpanRecord(m_recording, event, from, msInto(from), to, msInto(to));
}

JournalRecord SessionNotes::opening(const QString &event, const QDateTime &from)
{
    // An opening record is a span of no length, its end equal to its start until closing() or
    // closeAll() gives the real one.
    const JournalRecord r = span(event, from, from);
    m_open.append(r);
    return r;
}

JournalRecord SessionNotes::closing(const QString &opening, const QDateTime &to)
{
    for (int i = m_open.size() - 1; i >= 0; --i) {
        if (m_open.at(i).noticed != opening)
            continue;
        // Taken out of the list, so that closeAll() does not close it a second time.
        const JournalRecord opened = m_open.takeAt(i);
        return recording::closeOpenStretches({opened}, opened.file, to, msInto(to)).value(0);
    }
    return JournalRecord();
}

void SessionNotes::lookAtInput(const recording::InputGuard &input, QList<JournalRecord> &out)
{
    const auto named = [&input](JournalRecord r) {
        r.input = input.expected().description.isEmpty() ? input.expected().name
                                                         : input.expected().description;
        r.inputSource = input.expected().name;
        return r;
    };
    QList<recording::InputStretch> stretches = input.stretches();
    const bool goesOn = input.active() && input.fault() != recording::InputFault::None;
    // The guard's last stretch is the running fault: it has no end yet and must not be closed
    // below.
    if (goesOn && !stretches.isEmpty())
        stretches.removeLast();
    // A fault begun and over between two looks gets both of its records.
    for (int i = m_inputClosed; i < stretches.size(); ++i) {
        const recording::InputStretch &s = stretches.at(i);
        const QString event = openingEventOf(s.fault);
        if (event.isEmpty())
            continue;
        // Equal times mean an earlier look already opened this stretch, so only its closing is
        // due.
        if (m_inputOpenSince != s.from)
            out << (m_open.last() = named(opening(event, s.from)));
        out << named(closing(event, s.to));
        m_inputOpenSince = QDateTime();
    }
    // Leaves out the running fault, so a later look starts with it once it has ended.
    m_inputClosed = stretches.size();
    if (!goesOn || m_inputOpenSince == input.faultSince())
        return;
    m_inputOpenSince = input.faultSince();
    JournalRecord r = named(opening(openingEventOf(input.fault()), m_inputOpenSince));
    const bool elsewhere = input.fault() == recording::InputFault::Moved ||
                           input.fault() == recording::InputFault::Gone;
    if (elsewhere && !input.current().name.isEmpty())
        r.otherInput = input.current().description.isEmpty() ? input.current().name
                                                             : input.current().description;
    out << (m_open.last() = r);
}

template <typename Stretches>
void SessionNotes::lookAtStretches(const Stretches &stretches, bool lastGoesOn,
                                   const QString &opens, int *opened, int *closed,
                                   QList<JournalRecord> &out)
{
    // Both positions only move forward, so the watch's list must only grow. With two stretches
    // noted and a third going on, the opened position reaches 3 and the closed one stays at 2;
    // once it is over, the next look closes it.
    for (; *opened < stretches.size(); ++*opened)
        out << opening(opens, stretches.at(*opened).start);
    const int over = stretches.size() - (lastGoesOn && !stretches.isEmpty() ? 1 : 0);
    for (; *closed < over; ++*closed) {
        const auto &s = stretches.at(*closed);
        out << closing(opens, s.start.addMSecs(qRound64(s.seconds * 1000)));
    }
}

QList<JournalRecord> SessionNotes::look(const recording::InputGuard &input,
                                        const recording::SilenceWatch &silence,
                                        const recording::VoiceWatch *voice)
{
    QMutexLocker lock(&m_lock);
    QList<JournalRecord> out;
    // Checked under the lock: a look that comes after closeAll() must not open a stretch that
    // nobody would close.
    if (m_closed || !m_startedAt.isValid())
        return out;
    lookAtInput(input, out);
    lookAtStretches(silence.stretches(), silence.silentSeconds() >= recording::silenceAlarmSeconds,
                    QStringLiteral("silence_began"), &m_silenceOpened, &m_silenceClosed, out);
    if (voice)
        lookAtStretches(voice->stretches(), voice->alarming(), QStringLiteral("no_voice_began"),
                        &m_voiceOpened, &m_voiceClosed, out);
    return out;
}

QList<JournalRecord> SessionNotes::closeAll(const QDateTime &end)
{
    QMutexLocker lock(&m_lock);
    if (m_closed || !m_startedAt.isValid())
        return {};
    m_closed = true;
    const QList<JournalRecord> open = m_open;
    m_open.clear();
    return recording::closeOpenStretches(open, m_recording.file, end, msInto(end));
}

void appendNotes(const QString &journalPath, const QList<recording::JournalRecord> &records)
{
    // A failed record does not stop the ones after it from being tried.
    for (const recording::JournalRecord &record : records)
        if (!recording::appendJournalRecord(journalPath, record))
            qWarning("journal record not written to %s: %s", qPrintable(journalPath),
                     recording::journalLine(record).constData());
}
