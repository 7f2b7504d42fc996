#pragma once

#include "records/shift_journal.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace recording {

// What the station noticed while it recorded, as the journal keeps it: one
// record per observation, under an `event` name of its own (see the README's
// journal section). A fault that lasts is two records: one when it begins
// ("input_muted", with `from`), one when it is over ("input_unmuted", with
// `from` and `to`), so that a crash in between still leaves its beginning,
// and the record that ends it says all of it alone.
enum class NoticeShape {
    Opens,  // a stretch begins: `from`
    Closes, // the stretch opened by `opening` is over: `from`, `to`
    Moment, // a thing at one time: `at`
    Span,   // a stretch told at once: `from`, `to`
};

struct NoticeKind {
    QString event;
    NoticeShape shape = NoticeShape::Moment;
    QString opening; // Closes: the event that opened the stretch
};

// Every observation the journal may hold; nullptr for a name it may not.
const NoticeKind *noticeKind(const QString &event);
bool isNoticeEvent(const QString &event);
// The event that closes the stretch `opening` opens; empty for any other.
QString closingEventOf(const QString &opening);

// A record of what the station noticed about the recording `recording` (a
// "begin" record: its identity is copied), at the clock time `at`, `atMs`
// into the recording.
JournalRecord noticeRecord(const JournalRecord &recording, const QString &event,
                           const QDateTime &at, qint64 atMs);
// The same with a span: the record has `from`/`to` (an Opens record only
// `from`), and `at` is its end (its start for an Opens record).
JournalRecord noticeSpanRecord(const JournalRecord &recording, const QString &event,
                               const QDateTime &from, qint64 fromMs, const QDateTime &to,
                               qint64 toMs);

// The stretches that `records` opened for the recording `file` and never
// closed, closed at `end` (`endMs` into the recording): the records to
// append when the recording ends, or when recovery ends it after a crash.
QList<JournalRecord> closeOpenStretches(const QList<JournalRecord> &records, const QString &file,
                                        const QDateTime &end, qint64 endMs);

} // namespace recording
