#pragma once

#include "capture/process_launcher.h"
#include "records/saved_recording.h"
#include "records/shift_journal.h"

#include <QString>

namespace recording {

// What makes one finished recording count as saved. Decided on the window's
// thread when the recording is stopped; carried out by saveRecording, on a
// worker thread, because every step of it may wait on the disk.
struct SaveJob {
    QString recordingPath;
    // The capture that writes the file, asked to end already: it finishes
    // the file first, and is given up to `writerMs` for that.
    ProcessHandle writer;
    int writerMs = 5000;
    // The answer's report line; none for the shift.
    QString reportPath;
    QString reportLine;
    // The recording's "end" record; its facts are filled in from the file.
    QString journalPath;
    JournalRecord record;
};

struct SaveOutcome {
    bool writerEnded = false;
    // The file is there, holds audio and is on the disk with its folder entry.
    bool saved = false;
    // The report line is on the disk; true when there is none to write.
    bool reported = false;
    // The "end" record is on the disk.
    bool journaled = false;
    RecordingFacts facts;
    JournalRecord record; // as written to the journal
};

// In this order: the report line (what the operator relies on most, and it
// needs nothing from the file), the writer's end, the file synced to the
// disk and measured (settleRecording), then the journal's "end" record. A
// crash between the report line and the journal record leaves a "begin"
// without an "end" whose report line is already written.
SaveOutcome saveRecording(const SaveJob &job);

} // namespace recording
