#include "app/recording_save.h"

#include "listening/recording_watch.h"
#include "records/shift_report.h"

#include <QElapsedTimer>
#include <QThread>

namespace recording {

namespace {

// How often the writer is looked at while it finishes its file: no event
// loop runs on the worker, and a look costs a poll() on its handle.
constexpr int kLookIntervalMs = 20;

bool awaitEnd(const ProcessHandle &writer, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (writer.alive()) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(kLookIntervalMs);
    }
    return true;
}

} // namespace

SaveOutcome saveRecording(const SaveJob &job)
{
    SaveOutcome outcome;
    outcome.reported =
        job.reportLine.isEmpty() || appendReportLine(job.reportPath, job.reportLine);
    outcome.writerEnded = awaitEnd(job.writer, job.writerMs);
    outcome.facts = settleRecording(job.recordingPath);
    // "Saved" is said only of what a power cut would leave: the file's data
    // and its name in the folder on the disk, not in the kernel's cache.
    outcome.saved = outcome.facts.readable && outcome.facts.synced &&
                    outcome.facts.size >= minimumAudioBytes;
    outcome.record = job.record;
    outcome.record.event = JournalRecord::Event::End;
    outcome.record.lengthMs = outcome.facts.lengthMs;
    outcome.record.sha256 = outcome.facts.sha256;
    outcome.record.size = outcome.facts.size;
    if (!job.reportLine.isEmpty())
        outcome.record.reportLine = job.reportLine;
    outcome.journaled = appendJournalRecord(job.journalPath, outcome.record);
    return outcome;
}

} // namespace recording
