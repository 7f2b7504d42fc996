/*
 * Keeps one table of observation names, each with its shape, and builds journal records from it.
 * The table decides whether a span record gets an end and which closing name belongs to which
 * opening one. A new record takes its identity from the recording and its times from the caller,
 * with offsets before the recording's start raised to 0. At the end of a recording, the journal's
 * records are replayed in order to find the stretches still open, so they must come oldest first.
 */
#include "records/noticed_events.h"

#include "records/time_text.h"

#include <QVector>

namespace recording {

namespace {

const QVector<NoticeKind> &allKinds()
{
    // Built on the first call and never changed afterwards, so the pointers noticeKind hands out
    // into it stay valid while the program runs.
    static const QVector<NoticeKind> kinds = [] {
        QVector<NoticeKind> all;
        // Adds both halves of a pair at once, so that each closing event names an opening one that
        // is in the table.
        const auto stretch = [&all](const char *opens, const char *closes) {
            all.append({QLatin1String(opens), NoticeShape::Opens, QString()});
            all.append({QLatin1String(closes), NoticeShape::Closes, QLatin1String(opens)});
        };
        stretch("input_muted", "input_unmuted");
        stretch("input_quiet", "input_volume_back");
        stretch("input_unplugged", "input_plugged");
        stretch("input_switched", "input_switched_back");
        stretch("input_gone", "input_back");
        stretch("server_lost", "server_back");
        stretch("silence_began", "silence_ended");
        stretch("no_voice_began", "no_voice_ended");
        all.append({QStringLiteral("capture_ended"), NoticeShape::Moment, QString()});
        all.append({QStringLiteral("writer_killed"), NoticeShape::Moment, QString()});
        all.append({QStringLiteral("unrecorded_voice"), NoticeShape::Span, QString()});
        all.append({QStringLiteral("window_stalled"), NoticeShape::Span, QString()});
        return all;
    }();
    return kinds;
}

JournalRecord noticeOf(const JournalRecord &recording, const QString &event)
{
    JournalRecord r;
    r.event = JournalRecord::Event::Noticed;
    r.noticed = event;
    r.kind = recording.kind;
    r.date = recording.date;
    r.start = recording.start;
    r.file = recording.file;
    r.number = recording.number;
    r.className = recording.className;
    r.name = recording.name;
    r.extended = recording.extended;
    r.shift = recording.shift;
    r.stream = recording.stream;
    r.room = recording.room;
    return r;
}

} // namespace

const NoticeKind *noticeKind(const QString &event)
{
    // By reference: a copy of the entry would leave the returned pointer dangling.
    for (const NoticeKind &kind : allKinds())
        if (kind.event == event)
            return &kind;
    return nullptr;
}

bool isNoticeEvent(const QString &event)
{
    return noticeKind(event) != nullptr;
}

QString closingEventOf(const QString &opening)
{
    for (const NoticeKind &kind : allKinds())
        if (kind.shape == NoticeShape::Closes && kind.opening == opening)
            return kind.event;
    return QString();
}

JournalRecord noticeRecord(const JournalRecord &recording, const QString &event,
                           const QDateTime &at, qint64 atMs)
{
    JournalRecord r = noticeOf(recording, event);
    r.at = clockText(at.time());
    r.atMs = qMax<qint64>(0, atMs);
    return r;
}

JournalRecord noticeSpanRecord(const JournalRecord &recording, const QString &event,
                               const QDateTime &from, qint64 fromMs, const QDateTime &to,
                               qint64 toMs)
{
    const NoticeKind *kind = noticeKind(event);
    const bool opens = kind && kind->shape == NoticeShape::Opens;
    JournalRecord r = noticeOf(recording, event);
    r.from = clockText(from.time());
    r.fromMs = qMax<qint64>(0, fromMs);
    r.at = r.from;
    r.atMs = r.fromMs;
    // An opening record leaves with `to` and `toMs` unset. An event that is not in the table goes
    // on and is given an end like a span.
    if (opens)
        return r;
    r.to = clockText(to.time());
    // An end before the start gives a stretch of no length: from 5000 to 4000 is kept as 5000 to
    // 5000.
    r.toMs = qMax(r.fromMs, toMs);
    r.at = r.to;
    r.atMs = r.toMs;
    return r;
}

QList<JournalRecord> closeOpenStretches(const QList<JournalRecord> &records, const QString &file,
                                        const QDateTime &end, qint64 endMs)
{
    QList<JournalRecord> open; // the opening records not closed yet, oldest first
    for (const JournalRecord &r : records) {
        if (r.event != JournalRecord::Event::Noticed || r.file != file)
            continue;
        const NoticeKind *kind = noticeKind(r.noticed);
        if (kind && kind->shape == NoticeShape::Opens) {
            open.append(r);
            continue;
        }
        if (!kind || kind->shape != NoticeShape::Closes)
            continue;
        // Searched from the newest, so a closing event ends the latest opening of its kind: after
        // two "input_muted" and one "input_unmuted", the first stays open. A closing event with no
        // opening left changes nothing.
        for (int i = open.size() - 1; i >= 0; --i) {
            if (open.at(i).noticed == kind->opening) {
                open.removeAt(i);
                break;
            }
        }
    }
    QList<JournalRecord> closings;
    for (const JournalRecord &opening : qAsConst(open)) {
        // The copy brings the identity and `from`/`fromMs` along, so the closing record tells the
        // whole stretch alone.
        JournalRecord closing = opening;
        closing.noticed = closingEventOf(opening.noticed);
        closing.to = clockText(end.time());
        closing.toMs = qMax(opening.fromMs, endMs);
        closing.at = closing.to;
        closing.atMs = closing.toMs;
        // The copied value belongs to the opening record, not to this new one.
        closing.writtenAt.clear();
        closings.append(closing);
    }
    return closings;
}

} // namespace recording
