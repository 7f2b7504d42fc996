#pragma once

#include "handover/bag_export.h"
#include "handover/bag_folder.h"

#include <QString>
#include <QStringList>

namespace recording {

// A copy brought up to date. The copies of one shift on one target are
// "<bag name>" and, for each that replaced an older one, "<bag name>-КОПИЯ-2",
// "-3"…: the older copy stays until the new one is read back, so the new
// one needs a name of its own. A copy put aside is "<its folder>-ЗАМЕНЕНА"
// and no longer counts as a copy of the shift.

// What an export does with the folder it looked at.
enum class Claim {
    Write,   // claimed, and empty: the copy goes into it
    Renew,   // a finished copy the shift changed since: a new one goes beside it
    Refused, // the reason is in the result
};

// The folder at `bagDir` claimed for an export into `folder`, or the
// reason it cannot be, in `result`. A finished copy there is handled as
// `finished` asks; for Claim::Renew, `changes` says what the shift has
// that the copy lacks.
Claim claimFolder(BagFolder &folder, const QString &bagDir, FinishedCopy finished,
                  const BagPlan &plan, BagResult &result, QStringList *changes);

// Fills `result` with the reason a folder in `state` cannot be claimed.
Claim refuse(BagFolder::State state, const BagFolder &folder, const QString &bagDir,
             BagResult &result);

// The folder of the newest finished copy of `bagName` in `target`
// (bagit.txt, and neither the unfinished note nor the sheet's draft), or
// empty when there is none.
QString newestFinishedCopy(const QString &target, const QString &bagName);

// The folder a new copy goes into beside the finished copy `current`.
QString nextCopyFolder(const QString &target, const QString &bagName, const QString &current);

// How the shift as planned differs from the finished copy at `bagDir`, one
// line per file added, changed or gone since; empty when the copy holds the
// shift as it is now. Every file of the shift is hashed anew and compared
// with the copy's manifest: a few seconds for a long shift.
QStringList changesSinceCopy(const QString &bagDir, const BagPlan &plan);

// What the sheet of a new copy says of the copy at `bagDir` it replaces.
ReplacedCopy describeReplaced(const QString &bagDir, const QStringList &changes);

// Takes the replaced copy at `bagDir`, held by `held`, off the target: its
// folder is renamed with "-ЗАМЕНЕНА" first, so that from then on nothing
// passes it for the shift's copy, then emptied, its sheet and bagit.txt
// first, and removed. Returns where it is left: empty once removed, the
// renamed folder when it could not be removed, `bagDir` when it could not
// even be renamed.
QString retireCopy(BagFolder &held, const QString &bagDir);

} // namespace recording
