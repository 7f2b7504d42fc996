// What the window writes into the shift journal: a "begin" record when the
// shift or an answer starts, and the "end" record that the saving of a
// stopped recording appends (see save_queue.h).
#include "app/vorarezididez.h"

#include "records/time_text.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

using recording::JournalRecord;

QString isoDate(const QDateTime &at)
{
    return at.date().toString(Qt::ISODate);
}

// The silence watch's stretches, as offsets into the recording that started
// at `startedAt`.
QList<JournalRecord::Silence> silencesOf(const recording::SilenceWatch &watch,
                                         const QDateTime &startedAt)
{
    QList<JournalRecord::Silence> silences;
    for (const recording::SilentStretch &stretch : watch.stretches()) {
        const qint64 from = qMax<qint64>(0, startedAt.msecsTo(stretch.start));
        silences.append({from, from + qRound64(stretch.seconds * 1000)});
    }
    return silences;
}

// The "end" record of a recording: its "begin" record and how it ended.
JournalRecord endOf(const JournalRecord &begin, const QDateTime &stoppedAt, int seconds,
                    const recording::SilenceWatch &watch, const QDateTime &startedAt)
{
    JournalRecord end = begin;
    end.event = JournalRecord::Event::End;
    end.stop = recording::clockText(stoppedAt.time());
    end.durationSeconds = seconds;
    end.silences = silencesOf(watch, startedAt);
    return end;
}

} // namespace

void ExampleApp::noteShiftBegin(const QDateTime &startedAt)
{
    shift_begin = JournalRecord();
    shift_begin.kind = JournalRecord::Kind::Shift;
    shift_begin.shift = EditChange->text();
    shift_begin.stream = EditFlow->text();
    shift_begin.room = EditRoom->text();
    shift_begin.date = isoDate(startedAt);
    shift_begin.start = recording::clockText(startedAt.time());
    shift_begin.file = disk.inRecordings(shift_recording_path);
    saves.note(journal_path, shift_begin, shift_recording_path, disk.recordingsFolder());
}

void ExampleApp::noteAnswerBegin()
{
    answer_begin = JournalRecord();
    answer_begin.kind = JournalRecord::Kind::Answer;
    answer_begin.number = StudentNumber;
    answer_begin.className = StudentClass;
    answer_begin.name = StudentName;
    answer_begin.extended = flag;
    answer_begin.date = isoDate(time_start_answer);
    answer_begin.start = TimeStart;
    answer_begin.file = disk.inRecordings(answer_recording_path);
    saves.note(journal_path, answer_begin, answer_recording_path, disk.recordingsFolder());
}

recording::SaveJob ExampleApp::shiftSaveJob(int seconds, const QDateTime &stoppedAt) const
{
    recording::SaveJob job;
    job.recordingPath = shift_recording_path;
    // lame finishes the file at the end of its input.
    job.writer = shift_capture.lame.handle;
    job.journalPath = journal_path;
    job.record = endOf(shift_begin, stoppedAt, seconds, shift_silence, shift_started);
    return job;
}

recording::SaveJob ExampleApp::answerSaveJob(const QString &line, int seconds,
                                             bool timedOut) const
{
    recording::SaveJob job;
    job.recordingPath = answer_recording_path;
    job.writer = answer_capture.handle;
    job.reportPath = result;
    job.reportLine = line;
    job.journalPath = journal_path;
    job.record = endOf(answer_begin, time_stop_answer, seconds, answer_silence, time_start_answer);
    job.record.timedOut = timedOut;
    return job;
}
