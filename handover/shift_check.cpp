/*
 * Runs the check of one shift from its report's path. The paths, the stem and the journal are read
 * first, then the rows are laid out, each row's file is judged in turn, and after a pass that was
 * not cancelled the rows are marked for what could be cut from the shift's recording. One
 * ShiftCheck is passed by reference through these steps and filled as it goes, so each relies on
 * what the earlier ones left. The questions at the end are answered from the rows and the journal
 * at each call.
 */
#include "handover/shift_check.h"

#include "handover/check_rows.h"
#include "handover/file_judgement.h"
#include "handover/noticed_rows.h"
#include "handover/restorable_answers.h"
#include "records/shift_journal.h"

#include <QFileInfo>

namespace recording {

namespace {

// The check's paths, the shift's texts from its stem, and its journal.
ShiftCheck openCheck(const QString &reportPath, CheckDepth depth)
{
    ShiftCheck check;
    check.depth = depth;
    const QFileInfo reportInfo(reportPath);
    check.reportPath = reportInfo.absoluteFilePath();
    check.recordingsFolder = reportInfo.absolutePath() + QLatin1Char('/');
    check.stem = stemOfReport(reportPath);
    check.info = parseShiftStem(check.stem);
    check.journalPath = journalPathForReport(check.reportPath);
    check.journal = readJournalEnds(check.journalPath);
    check.stillRecording =
        recordingGoesOn(check.journal, check.journalPath, check.recordingsFolder);
    return check;
}

// Reads every row's file in turn; `cancel` stops between files.
void readFiles(ShiftCheck &check, const JournalIndex &index, const CheckProgress &progress,
               const std::atomic_bool *cancel)
{
    int done = 0;
    const int total = check.rows.size();
    FileJudge judge(check, index, cancel);
    for (CheckRow &row : check.rows) {
        // Tested before each file, so the rows after the stop stay unread and the flag tells later
        // steps so.
        if (cancel && cancel->load()) {
            check.cancelled = true;
            break;
        }
        // Sent before the file is read: three rows give 0, 1 and 2 of 3, and checkShift sends the
        // closing 3 of 3.
        if (progress)
            progress(done, total);
        ++done;
        judge.judge(row);
    }
}

} // namespace

ShiftCheck checkShift(const QString &reportPath, const CheckProgress &progress,
                      const std::atomic_bool *cancel, CheckDepth depth)
{
    ShiftCheck check = openCheck(reportPath, depth);
    const JournalIndex index(check.journal);
    layOutRows(check, index);
    markRowsToListen(check);
    readFiles(check, index, progress, cancel);
    // The marks weigh the findings of all files against each other, so a pass cut short leaves
    // them out.
    if (!check.cancelled) {
        markRestorable(check, index.shiftEnd);
        markVoiceCuttable(check);
    }
    if (progress)
        progress(check.rows.size(), check.rows.size());
    return check;
}

bool ShiftCheck::allOk() const
{
    // Without the test for no rows, the loop below would pass an empty check as OK.
    if (cancelled || stillRecording || rows.isEmpty())
        return false;
    for (const CheckRow &row : rows)
        if (!row.ok())
            return false;
    return true;
}

int ShiftCheck::toListen() const
{
    int listen = 0;
    // Each true condition adds 1; a row with problems is not counted, even when it has something
    // to listen to.
    for (const CheckRow &row : rows)
        listen += row.ok() && !row.listenTo.isEmpty();
    return listen;
}

int ShiftCheck::answerCount() const
{
    int n = 0;
    for (const CheckRow &row : rows)
        n += row.kind == CheckRow::Answer;
    return n;
}

QDateTime ShiftCheck::shiftStartedAt() const
{
    if (journal.hasShiftBegin) {
        const QDateTime t = clockAt(journal.shiftBegin.date, journal.shiftBegin.start);
        if (t.isValid())
            return t;
    }
    return info.parsed ? info.started() : QDateTime();
}

const CheckRow *ShiftCheck::shiftRow() const
{
    for (const CheckRow &row : rows)
        if (row.kind == CheckRow::Shift)
            return &row;
    // The pointer returned above points into `rows` and holds only until that vector changes.
    return nullptr;
}

} // namespace recording
