#pragma once

#include <QStringList>

// The hand-over without a window, for scripts and for the receiving side.
// Each returns the program's exit status.
namespace handover {

// Prints the check table; 0 only when every row is OK.
int runCheck(const QString &reportPath);
// Writes and verifies one bag of the shift in each target folder.
int runExport(const QString &reportPath, const QStringList &targets);
// Re-hashes a bag; non-zero, naming each file, when anything differs.
int runVerify(const QString &bagPath);

} // namespace handover
