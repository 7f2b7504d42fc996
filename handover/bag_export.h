#pragma once

#include "handover/bag_verify.h"
#include "handover/medium_read.h"
#include "handover/shift_check.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

namespace recording {

// One file of a hand-over copy: where it is read from and where it goes.
struct BagFile {
    QString source;  // relative to the recordings folder, as the station named it
    QString bagPath; // "data/…", names in their storable form, kept apart
    qint64 size = 0; // as listed before the copy; the sheet has the copied bytes
    // The hash the journal took when the file was recorded; empty for a file
    // the journal has none for (the report, the journal itself, a file with
    // no line), whose hash is taken as it is copied.
    QString recordedSha256;
    QString copiedSha256; // of the bytes copied, once they are
    qint64 copiedSize = -1;
    QString length;  // decoded length, for the sheet
    QString verdict; // the check's verdict, for the sheet
    QString notes;   // what the check noted that is no fault: the speech heard, a time-out
    // Cut from the shift's recording for an answer that lost its sound: the
    // sheet lists it apart, with the answer's line.
    bool restored = false;
    QString answerLine;
    // The bytes copied are not those the journal hashed when the station
    // recorded the file: it was changed since. It is copied as it is, and
    // the sheet names it with both hashes.
    bool changedAfterRecording() const
    {
        return !recordedSha256.isEmpty() && !copiedSha256.isEmpty() &&
               copiedSha256 != recordedSha256;
    }
};

// A finished copy of the shift on the same target that a new copy replaces,
// because the shift changed after it was made (an answer restored since).
struct ReplacedCopy {
    QString folder;      // its folder's name on the target
    QString date;        // its Bagging-Date, "dd.MM.yyyy"
    QString fingerprint; // the SHA-256 of its manifest-sha256.txt
    QStringList changes; // what the shift has that it lacks: "добавлен data/…"
    bool any() const { return !folder.isEmpty(); }
};

// What a hand-over copy of one shift holds.
struct BagPlan {
    QString bagName; // the shift stem, storable
    QVector<BagFile> files;
    qint64 totalBytes = 0;
    QString externalIdentifier;
    QString senderDescription;
    ShiftCheck check;
    ReplacedCopy replaces; // set by writeBag when it brings a copy up to date
};
BagPlan planBag(const ShiftCheck &check);

// What an export does with a finished copy of the shift already there.
enum class FinishedCopy {
    Keep,           // leaves it and says so
    ReplaceIfBroken, // verifies it and writes the copy anew when it is partial or damaged
    // When the shift changed since that copy was made, writes a new copy
    // beside it and, once the new one is read back, removes the old one (or,
    // where that fails, renames it with "-ЗАМЕНЕНА"); a copy the shift has
    // not changed since stays, as with Keep.
    BringUpToDate
};

struct BagResult {
    bool done = false;              // the copy is complete on the target
    bool finishedCopyThere = false; // not written: a finished copy is there (FinishedCopy::Keep)
    // With it: the shift changed since that copy was made (its files differ).
    bool outdatedCopyThere = false;
    bool verified = false;          // and every byte of it was read back from the medium
    QString bagPath;                // the copy's folder
    QString message;                // plain Russian: what happened and what to do
    QString detail;                 // figures and the file concerned
    MediumAccess readBack;          // how the read-back read
    // The SHA-256 of the copy's manifest-sha256.txt, which lists every
    // file's: the whole copy's fingerprint, on the sheet and on the screen,
    // for the receiving side to check the paper against the stick.
    QString fingerprint;
    // Files copied as they are although changed after recording, as the
    // station named them: the copy is complete, and each is a remark, as a
    // check's remark is.
    QStringList changedAfterRecording;
    // The older copy this one replaced (FinishedCopy::BringUpToDate), and
    // where it is left: empty once removed, else its folder as renamed.
    QString replacedCopy;
    QString replacedCopyLeft;
};

// Writes the shift as a bag into the folder `target`, then reads every file
// back from the medium and compares it with the manifest. The originals are
// only read. A copy not finished has no bagit.txt and carries a note saying
// so; the next export of the shift to the same place replaces it. Only one
// export writes a copy at a time; a second is told.
BagResult writeBag(const BagPlan &plan, const QString &target, const BagProgress &progress = {},
                   const std::atomic_bool *cancel = nullptr,
                   FinishedCopy finished = FinishedCopy::Keep);

// The printable hand-over sheet of a copy as written (the plan with the
// copied sizes and hashes), how and when it was read back, and the copy's
// fingerprint (the SHA-256 of its manifest-sha256.txt).
QString handoverSheet(const BagPlan &written, const QString &bagPath, const MediumAccess &readBack,
                      const QString &fingerprint);

// The fingerprint in large type for paper: its 64 digits in four lines of
// spaced groups, to be read aloud and compared digit by digit.
QStringList fingerprintInLargeType(const QString &fingerprint);

// The first line of a sheet left in a copy that was not finished.
QString unfinishedSheetHeading();

// Name of the hand-over sheet inside the bag.
QString sheetName();


// The message for a copy written and compared, but through memory, not from
// the stick: what to do to have it verified from the stick.
QString notVerifiedFromStick();

} // namespace recording
