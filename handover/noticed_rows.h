#pragma once

#include "handover/shift_check.h"

#include <QSet>
#include <QString>
#include <QTime>

namespace recording {

// What the station noticed while it recorded (noticed_events.h), as the
// check, its table and the sheet tell it: a row whose recording had its
// microphone muted, a silence, no voice, a capture that stopped, is no
// fault, but someone has to listen to those places ("прослушать"); a
// stretch of voice while no answer recorded is a row of its own.

// The records the journal holds of the recording `file`: those that end a
// stretch, tell a span or a moment. A stretch the journal saw begin and
// never end is closed at the recording's end, where its "end" record gives
// it; else it stays an opening record ("до конца записи").
QList<JournalRecord> noticedIn(const ShiftCheck &check, const QString &file);

// What happened, in plain words: "микрофон был выключен".
QString noticedWords(const JournalRecord &record);
// What the station told the operator about it then, in plain words.
QString toldWords(const JournalRecord &record);
// When, by the clock and into the file: "01:14:32–01:14:45 (00:47–01:00 от
// начала файла)"; `clockStart`, the recording's start, gives the second
// part where the record has no offsets.
QString noticedWhen(const JournalRecord &record, const QTime &clockStart);

// Gives the rows of the shift and of the answers what the station noticed
// in their recordings to listen to (CheckRow::listenTo).
void markRowsToListen(ShiftCheck &check);

// A row "голос без записи ответа" for each stretch of voice the station
// heard while no answer recorded; when it has been cut from the shift's
// recording, the row has that file, claimed so that it is no other row's.
void addUnrecordedVoiceRows(ShiftCheck &check, QSet<QString> &claimed);
QString unrecordedVoiceTitle(const CheckRow &row);
// What the station noticed, for the sheet: for each observation, when (by
// the clock and into the file), in which recording, what happened and what
// the operator was told, in words for a reader who never saw the station.
// Empty when it noticed nothing.
QStringList noticedSheetLines(const ShiftCheck &check);

// Once the shift's file is read: marks the rows of voice not cut yet whose
// time the shift's recording holds as restorable (the window's button).
void markVoiceCuttable(ShiftCheck &check);

// The file a stretch of voice starting at `from` is cut into, in the
// shift's folder: "ГОЛОС-БЕЗ-ЗАПИСИ-ОТВЕТА-HH-MM-SS.mp3".
QString unrecordedVoiceFileName(const QTime &from);
bool isUnrecordedVoiceFileName(const QString &name);

} // namespace recording
