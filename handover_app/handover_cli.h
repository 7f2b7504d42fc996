#pragma once

#include <QStringList>

// The hand-over without a window, for scripts and for the receiving side.
// Each returns the program's exit status.
namespace handover {

// The program's exit statuses, as --help and the README list them.
enum ExitStatus {
    ExitOk = 0,
    ExitFault = 1,        // the check found a fault, or the copy is not written or differs
    ExitWrongCall = 2,    // a wrong call; also --verify given a folder without any copy
    ExitNotFromStick = 3, // the copy matches its manifest, read through memory, not the stick
    ExitRemarks = 4,      // --export: written and read back from the stick; the check had remarks
    ExitListen = 5,       // --check: no fault, but rows to listen to
    ExitSomeCopiesNotWhole = 6, // --verify of a folder of copies: some copy is not whole
};

// The text of --help: the calls and the exit statuses.
QString usageText();

// Prints the check table; 0 only when every row is OK, 5 when no row has a
// fault but some are to be listened to, 1 on a fault.
int runCheck(const QString &reportPath);
// Writes and verifies one bag of the shift in each target folder.
int runExport(const QString &reportPath, const QStringList &targets);
// Cuts the answer numbered `number` from the shift's recording into a file
// of its own (answer_restore.h); 0 once it is on the disk and in the journal.
int runRestore(const QString &reportPath, const QString &number);
// Cuts the stretch of voice heard from `from` ("HH:MM:SS") while no answer
// recorded from the shift's recording (voice_cut.h); 0 once it is on the
// disk and in the journal.
int runCutVoice(const QString &reportPath, const QString &from);
// Re-hashes a bag; non-zero, naming each file, when anything differs.
// Given a folder that holds copies (a stick, an archive of sticks) checks
// every copy below it; `options` are "--table FILE", "--summary FILE" and
// "--json".
int runVerify(const QString &path, const QStringList &options = {});

} // namespace handover
