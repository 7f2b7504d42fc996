// The ending of a recording that a crash interrupted, done by the next start
// once the capture has been ended (see recovery.cpp): the same records as
// any other ending, from the file as the capture left it.
#include "app/recording_session.h"

#include "records/noticed_events.h"
#include "records/saved_recording.h"
#include "records/shift_report.h"
#include "records/time_text.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The line of this answer that the report already holds (a crash after the
// line was written, before its journal record), or empty. Found as the
// report's own reader reads it: a name typed with a line break stands in the
// line with a blank.
QString lineAlreadyThere(const QString &report, const recording::JournalRecord &begin)
{
    recording::AnswerRecord answer;
    answer.number = begin.number;
    answer.name = begin.name;
    answer.className = begin.className;
    answer.start = begin.start;
    answer.extended = begin.extended;
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (recording::isLineOf(line, answer))
            return line;
    }
    return QString();
}

} // namespace

QString RecordingSession::finishInterrupted(const recording::JournalRecord &begin,
                                            const QString &journalPath,
                                            const QString &reportPath,
                                            const QString &recordingsFolder, bool writerKilled)
{
    const QString path = recordingsFolder + begin.file;
    // The end is where the recording ends: its start by the clock plus its
    // length as the decoder counts it. A file that holds no audio ends when
    // it was last written.
    const recording::RecordingFacts facts = recording::settleRecording(path);
    const QDateTime start(QDate::fromString(begin.date, Qt::ISODate),
                          QTime::fromString(begin.start, QStringLiteral("HH:mm:ss")));
    qint64 seconds = facts.lengthMs >= 0 ? facts.lengthMs / 1000 : -1;
    if (seconds < 0 && start.isValid() && QFileInfo(path).isFile())
        seconds = qMax<qint64>(0, start.secsTo(QFileInfo(path).lastModified()));
    if (seconds < 0)
        seconds = 0;
    const QDateTime stop = start.addSecs(seconds);

    recording::JournalRecord end = begin;
    end.event = recording::JournalRecord::Event::End;
    end.recovered = true;
    end.writerKilled = writerKilled;
    end.stop = recording::clockText(stop.time());
    end.durationSeconds = int(seconds);
    end.lengthMs = facts.lengthMs;
    end.sha256 = facts.sha256;
    end.size = facts.size;
    end.writtenAt.clear();
    QString written;
    if (begin.kind == recording::JournalRecord::Kind::Answer) {
        QString line = lineAlreadyThere(reportPath, begin);
        if (line.isEmpty()) {
            line = recording::reportLine({begin.number, begin.name, begin.className,
                                          begin.start, end.stop,
                                          recording::minutesSeconds(int(seconds)),
                                          begin.extended});
            if (!recording::appendReportLine(reportPath, line))
                return QString(); // tried again at the next start
            written = line;
        }
        end.reportLine = line;
    }
    // What the station noticed and saw no end of ends with the recording.
    const QList<recording::JournalRecord> closings = recording::closeOpenStretches(
        recording::readJournal(journalPath).records, begin.file, stop, seconds * 1000);
    for (const recording::JournalRecord &closing : closings)
        recording::appendJournalRecord(journalPath, closing);
    recording::appendJournalRecord(journalPath, end);
    return written;
}
