#pragma once

#include <QString>

#include <atomic>

namespace recording {

// An answer restored from the shift's recording: its minutes, and 5 s on
// either side, cut from the shift's MP3 frame by frame, without decoding
// and encoding again, into "<answer's file>-ИЗ-ЗАПИСИ-СМЕНЫ.mp3" beside the
// answer's file. The answer's own file, if any, is only read. The cut is
// made only for an answer whose file lost sound (missing, empty, no MP3,
// shorter than its report line, silent), holds other sound than the
// shift's recording, or changed after it was recorded, while the shift's
// recording, as the journal recorded it and as long as its clock, has sound
// over the answer's time, and the journal and the report agree on that
// time; it is created new, never over anything, and put on the disk with
// its folder, and the journal, which must exist, gets a "restored" record
// of it. A cut the shift's recording cannot give whole says what it lacks. Reads the shift's recording once
// (its hash and its frames) and decodes only the stretch cut, so a 3-hour
// shift takes seconds: for a worker thread or the command line.
struct RestoreResult {
    bool done = false;
    bool alreadyThere = false; // the restored file exists: nothing was written
    QString file;              // the restored file, relative to the recordings folder
    QString message;           // plain Russian: what happened and what to do
    QString detail;            // figures and the files concerned
};

// Restores the answer numbered `number` in the report at `reportPath`.
// `cancel` is looked at between the steps (the check, the shift's read,
// the cut); once it is set nothing more is written.
RestoreResult restoreAnswer(const QString &reportPath, int number,
                            const std::atomic_bool *cancel = nullptr);

// Seconds of the shift's recording cut before and after the answer's time.
constexpr double restoreMarginSeconds = 5.0;

// The restored file's name for an answer's file name.
QString restoredFileName(const QString &answerFileName);

} // namespace recording
