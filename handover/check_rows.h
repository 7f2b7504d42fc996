#pragma once

#include "handover/shift_check.h"

#include <QHash>

namespace recording {

// The rows of a shift's check, laid out from its report and its journal
// before any recording is read: the journal's and the report's own rows
// where they have something to say, the shift's recording, one row per
// report line, the restored files, the recordings begun and never saved,
// and the files in the class folders that no line names.

// The journal's "end" records by what finds them.
struct JournalIndex {
    explicit JournalIndex(const JournalContents &journal);
    const JournalRecord *shiftEnd = nullptr;
    QHash<QString, const JournalRecord *> byLine, byFile;
};

// Lays out every row of `check`, whose paths and journal are read already.
void layOutRows(ShiftCheck &check, const JournalIndex &index);

// The problem of a recording the journal saw begin and never end.
QString interruptedText();

} // namespace recording
