#pragma once

#include "capture/leftover_captures.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace recording {

// What a recovery has done and the operator has not yet been shown, kept on
// disk from the moment recovery knows which recordings it will end until
// the operator has read the box about them: a station killed during its
// recovery, or ended before the box was answered, still announces them at
// its next start.
struct RecoveryNote {
    QList<RecoveredRecording> recordings;
    QStringList reportLines; // report lines that recovery wrote
    bool isEmpty() const { return recordings.isEmpty() && reportLines.isEmpty(); }
    // Adds what `other` holds that this note does not hold yet.
    void merge(const RecoveryNote &other);
};

// The note's file: "recovery.json" in the state folder beside the tools'
// log (tool_log.h).
QString recoveryNotePath();

// Writes the note whole (a new file moved into place, on the disk before
// this returns). True when it is on the disk.
bool saveRecoveryNote(const RecoveryNote &note, const QString &path = recoveryNotePath());
// The note that stands, or an empty one.
RecoveryNote readRecoveryNote(const QString &path = recoveryNotePath());
void removeRecoveryNote(const QString &path = recoveryNotePath());

} // namespace recording
