#pragma once

#include "handover/shift_check.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

namespace recording {

// Files in the shift's class folders that no line names and whose whole
// life lies within the shift's span [from, to]: an answer whose line is
// missing. A file another shift names, one still being written (open for
// writing, or growing while it is watched for a moment) and a class folder
// that is a link are left out: a shift that follows at once writes its
// first answer into the same class folder within the span's slack.
QStringList filesWithoutLine(const ShiftCheck &check, const QSet<QString> &classFolders,
                             const QSet<QString> &claimed, const QDateTime &from,
                             const QDateTime &to);

} // namespace recording
