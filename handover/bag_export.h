#pragma once

#include "handover/shift_check.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

namespace recording {

// One file of a hand-over copy: where it is read from and where it goes.
struct BagFile {
    QString source;  // absolute path of the original
    QString bagPath; // "data/…", names in their storable form
    qint64 size = 0;
    // The hash the journal took when the file was recorded; empty for a file
    // the journal has none for (the report, the journal itself, a file with
    // no line), whose hash is taken as it is copied.
    QString recordedSha256;
    QString length;  // decoded length, for the sheet
    QString verdict; // the check's verdict, for the sheet
};

// What a hand-over copy of one shift holds.
struct BagPlan {
    QString bagName; // the shift stem, storable
    QVector<BagFile> files;
    qint64 totalBytes = 0;
    QString externalIdentifier;
    QString senderDescription;
    ShiftCheck check;
};
BagPlan planBag(const ShiftCheck &check);

struct BagResult {
    bool done = false;
    QString bagPath; // the copy's folder
    QString message; // plain Russian: what happened and what to do
    QString detail;  // figures and the file concerned
};

// done, total bytes; the stage in plain words for a progress bar.
using BagProgress = std::function<void(qint64 done, qint64 total, const QString &stage)>;

// Writes the shift as a bag into the folder `target`, then reads every file
// back from the device and compares it with the manifest. The originals are
// only read. A copy not finished has no bagit.txt and carries a note saying
// so; the next export of the shift to the same place replaces it.
BagResult writeBag(const BagPlan &plan, const QString &target, const BagProgress &progress = {},
                   const std::atomic_bool *cancel = nullptr);

struct VerifyResult {
    bool ok = false;
    int files = 0;
    qint64 bytes = 0;
    QStringList problems; // one line per file that differs, is missing or is extra
};
// Re-reads a bag and compares every file with its manifests.
VerifyResult verifyBag(const QString &bagPath, const BagProgress &progress = {},
                       const std::atomic_bool *cancel = nullptr);

// The printable hand-over sheet of a plan.
QString handoverSheet(const BagPlan &plan, const QString &bagPath);

// Name of the note left in a copy until it is finished.
QString unfinishedNoteName();
// Name of the hand-over sheet inside the bag.
QString sheetName();

} // namespace recording
