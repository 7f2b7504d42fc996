#pragma once

#include "records/saved_recording.h"
#include "records/shift_journal.h"

#include <QDateTime>
#include <QString>

namespace recording {

// What makes one finished recording count as saved, once its writer has
// ended: the file synced to the disk and measured, then its "end" record.
// Carried out on the save worker (see SaveQueue), because every step of it
// may wait on the disk; the report line is written before, on its own (see
// RecordingSession::end).
struct SaveJob {
    QString recordingPath;
    // The recording's "end" record; its facts are filled in from the file.
    QString journalPath;
    JournalRecord record;
    // An answer ended in the window: its speech is measured for the record
    // (about a second of CPU for 15 minutes of sound). Not on the way out of
    // the program, which must not wait for it.
    bool listenForSpeech = false;
};

struct SaveOutcome {
    // The capture did not finish the file within its bound and was killed;
    // the file ends where it was cut off.
    bool writerKilled = false;
    QDateTime writerKilledAt;
    // The file is there, holds audio and is on the disk with its folder entry.
    bool saved = false;
    // The report line is on the disk; true when there is none to write.
    bool reported = false;
    // The "end" record is on the disk.
    bool journaled = false;
    RecordingFacts facts;
    JournalRecord record; // as written to the journal
};

// The file synced to the disk and measured (settleRecording), then the
// journal's "end" record with those facts. Only once the writer has ended:
// the record's hash is then that of the file for good.
SaveOutcome saveRecording(const SaveJob &job);

} // namespace recording
