/*
 * Writes a stretch of the shift's recording into a new file, and in a separate call enters that
 * file in the journal. The second step reads the finished file's facts from disk, so it must
 * follow a successful cut.
 */
#include "handover/shift_cut.h"

#include "records/created_file.h"
#include "records/saved_recording.h"
#include "records/time_text.h"

#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace recording {

// Needs a Shift row in the check, since its file name is the source of the cut.
Mp3Cut cutFromShift(const ShiftCheck &check, const Mp3Index &index, FrameRange range,
                    const QString &folder, const QString &name)
{
    Mp3Cut cut;
    const int top = openFolder(check.recordingsFolder);
    // With no folder named, `at` is the same descriptor as `top`, which is why the closing below
    // compares the two and closes it once.
    const int at = top < 0 || folder.isEmpty() ? top : makeAndOpenFolderAt(top, folder);
    if (at < 0) {
        // Taken before any close, which could overwrite errno.
        cut.error = errno;
    } else {
        cut = writeMp3Cut(check.recordingsFolder + check.shiftRow()->file, index, range, at,
                          check.recordingsFolder + folder, name);
    }
    if (at >= 0 && at != top)
        ::close(at);
    if (top >= 0)
        ::close(top);
    return cut;
}

RestoreResult journalShiftCut(const ShiftCheck &check, JournalRecord record, const QString &path,
                              const QString &relative)
{
    const RecordingFacts facts = readRecordingFacts(path);
    record.file = relative;
    record.sha256 = facts.sha256;
    record.size = facts.size;
    record.lengthMs = facts.lengthMs;
    RestoreResult r;
    r.file = relative;
    r.detail = QStringLiteral("%1: %2 из записи смены (%3–%4 от её начала), %5 байт, SHA-256 %6")
                   .arg(relative, clockSpan(facts.lengthMs / 1000.0),
                        clockSpan(record.spanFromMs / 1000.0), clockSpan(record.spanToMs / 1000.0))
                   .arg(facts.size)
                   .arg(facts.sha256);
    // A journal moved away since the check read it is not made anew with
    // this record alone.
    const QFileInfo journal(check.journalPath);
    // The append comes last, so an unreadable cut or a journal that is gone leaves no record.
    // isFile follows links, hence the separate test for one.
    r.done = facts.readable && journal.isFile() && !journal.isSymLink() &&
             appendJournalRecord(check.journalPath, record);
    return r;
}

} // namespace recording
