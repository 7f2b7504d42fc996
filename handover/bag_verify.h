#pragma once

#include "handover/medium_read.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace recording {

struct VerifyResult {
    bool ok = false;
    int files = 0;    // every file read: the payload and the tag files
    qint64 bytes = 0;
    // The payload alone (data/): the shift's files, counted as the copy
    // and the sheet count them.
    int payloadFiles = 0;
    qint64 payloadBytes = 0;
    QStringList problems; // one line per fault: a file that differs, is missing or is extra
    QStringList notes;    // no fault: a manifest of an algorithm this program cannot compute
    MediumAccess medium;  // how the bytes were read
};

// done, total bytes; the stage in plain words for a progress bar.
using BagProgress = std::function<void(qint64 done, qint64 total, const QString &stage)>;

// Re-reads a bag from its medium and checks it as a BagIt 1.0 bag: its
// bagit.txt, every manifest and tag manifest present of an algorithm
// known here, every payload file listed, Payload-Oxum. No link inside the
// bag is followed.
VerifyResult verifyBag(const QString &bagPath, const BagProgress &progress = {},
                       const std::atomic_bool *cancel = nullptr);

// Name of the note left in a copy until it is finished.
QString unfinishedNoteName();

// Name the hand-over sheet is written under until the copy is finished,
// read back and declared by bagit.txt: hidden, and saying it is no sheet.
// Only then is it renamed to the sheet's own name, so that a copy left
// unfinished (a stick pulled) holds nothing that reads as a sheet.
QString sheetDraftName();

// True when the names at a copy's top say it was not finished: the
// unfinished note or the sheet's draft is there, whatever else is.
bool unfinishedCopy(const QStringList &topNames);

} // namespace recording
