/*
 * Lays out a shift's folder with encoded recordings, a report and a journal that agree unless a
 * caller asks for a difference. The constructor creates the files and the journal's first record,
 * the answer methods move one shared clock forward, so the order of calls sets the times, and
 * finishWith() encodes the shift's own recording and ends the journal. Failures gather in m_ok,
 * which stays false once it is false and holds back later encoding and appending, so a test can
 * check it once at the end. The free functions feed lame and make repeatable sound.
 */
#include "handover/shift_builder.h"

#include "records/disk_layout.h"
#include "records/saved_recording.h"
#include "records/shift_journal.h"
#include "records/shift_report.h"
#include "records/time_text.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <cmath>
#include <unistd.h>

namespace testsupport {

bool writeMp3(const QString &path, int seconds, bool silent, double hertz)
{
    constexpr int rate = 44100;
    // Two bytes a sample, already zero, so silence needs no further work. The size is computed as
    // an int, which limits `seconds` to 24347.
    QByteArray pcm(seconds * rate * 2, '\0');
    if (!silent) {
        auto *s = reinterpret_cast<qint16 *>(pcm.data());
        // A peak of 8000 out of 32767 is about 12 dB below full scale, well clear of clipping.
        for (int i = 0; i < seconds * rate; ++i)
            s[i] = qint16(8000 * std::sin(2 * M_PI * hertz * i / rate));
    }
    return writeMp3FromPcm(path, pcm);
}

bool writeMp3FromPcm(const QString &path, const QByteArray &pcm)
{
    QProcess lame;
    // Raw samples carry no header, so these flags must describe exactly what the callers put in
    // `pcm`: mono, signed 16-bit, 44.1 kHz. The lone "-" makes lame read them from its standard
    // input.
    lame.start(QStringLiteral("lame"),
               {QStringLiteral("--quiet"), QStringLiteral("-r"), QStringLiteral("-s"),
                QStringLiteral("44.1"), QStringLiteral("--bitwidth"), QStringLiteral("16"),
                QStringLiteral("--signed"), QStringLiteral("--little-endian"), QStringLiteral("-m"),
                QStringLiteral("m"), QStringLiteral("-b"), QStringLiteral("128"),
                QStringLiteral("-"), path});
    if (!lame.waitForStarted())
        return false;
    lame.write(pcm);
    // The end of input tells lame that the sound is over; without it lame would wait for more
    // until the timeout below.
    lame.closeWriteChannel();
    return lame.waitForFinished(60000) && lame.exitStatus() == QProcess::NormalExit &&
           lame.exitCode() == 0;
}

ShiftBuilder::ShiftBuilder(const QString &home, const QString &shift, const QString &stream,
                           const QString &room)
{
    const recording::DiskLayout layout(home);
    m_folder = layout.recordingsFolder();
    QDir().mkpath(m_folder);
    // The shift began a second ago: the files written now fall inside it.
    m_clock = QDateTime::currentDateTime().addSecs(-1);
    // Kept apart because m_clock moves on with each answer, while tests measure positions in the
    // shift's recording from this moment.
    m_start = m_clock;
    m_stem = recording::shiftStem(shift, stream, room, m_clock.date(), m_clock.time());
    recording::DiskLayout::ShiftFiles files = layout.createShiftFiles(m_stem);
    m_ok = files.ok();
    // Read back from what was created, so that the journal and finishWith() use the name the files
    // really have.
    m_stem = files.stem;
    m_report = files.report.path();
    files.recording.close();
    files.report.close();
    recording::JournalRecord begin;
    begin.event = recording::JournalRecord::Event::Begin;
    begin.kind = recording::JournalRecord::Kind::Shift;
    begin.date = m_clock.date().toString(Qt::ISODate);
    begin.start = recording::clockText(m_clock.time());
    begin.file = m_stem + QStringLiteral(".mp3");
    begin.shift = shift;
    begin.stream = stream;
    begin.room = room;
    // journalPath() is derived from m_report, so this has to come after the report's path is
    // known.
    m_ok = m_ok && recording::appendJournalRecord(journalPath(), begin);
}

QString ShiftBuilder::journalPath() const
{
    return recording::journalPathForReport(m_report);
}

bool writeMp3FromWav(const QString &wav, const QString &path)
{
    QProcess lame;
    // The WAV's own header gives the rate and sample format, so none of the raw flags are passed
    // here.
    lame.start(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"),
                                        QStringLiteral("128"), wav, path});
    return lame.waitForFinished(60000) && lame.exitStatus() == QProcess::NormalExit &&
           lame.exitCode() == 0;
}

QString ShiftBuilder::addAnswer(const QString &className, const QString &name, int seconds,
                                bool silent, bool timedOut)
{
    // m_number still counts the earlier answers here: the first gets 480 Hz, the second 520 Hz.
    // The 300 Hz of addUnfinished() and the 330 Hz of finish() lie below them all.
    const double hertz = 440.0 + 40.0 * (m_number + 1);
    // The step keeps its default of 60 s, so an answer longer than a minute would still be running
    // when the next one starts.
    return addRecorded({className, name, seconds, timedOut, -1, 0},
                       [&](const QString &path) { return writeMp3(path, seconds, silent, hertz); });
}

QString ShiftBuilder::addSpokenAnswer(const QString &className, const QString &name,
                                      const QString &wav, int seconds, qint64 speechMs,
                                      double overBackgroundDb)
{
    return addRecorded({className, name, seconds, false, speechMs, overBackgroundDb},
                       [&](const QString &path) { return writeMp3FromWav(wav, path); });
}

QString ShiftBuilder::addRecorded(const Answer &answer,
                                  const std::function<bool(const QString &)> &write)
{
    const QString &className = answer.className;
    const QString &name = answer.name;
    const int seconds = answer.seconds;
    const bool timedOut = answer.timedOut;
    // m_folder ends in a slash, which this path, the relative names and the shift's file name all
    // rely on.
    const recording::DiskLayout layout(QDir(m_folder + QStringLiteral("../..")).absolutePath());
    const QTime start = m_clock.time();
    // Taken before the clock moves on. A start at 23:59:50 with an offset of 30 puts the journal's
    // time at 00:00:20, so its date has to be the next day's.
    const QDate day = m_clock.addSecs(answer.journalOffset).date(); // the answer's, by its journal
    m_clock = m_clock.addSecs(answer.step);
    recording::CreatedFile file =
        layout.createAnswerFile(className, recording::answerFileName(name, start, false));
    // No number has been used up yet, so the next answer gets the one this answer would have had.
    if (!file.ok()) {
        m_ok = false;
        return {};
    }
    const QString path = file.path();
    // Closed first because `write` works from the path alone, and lame opens the file by itself.
    file.close();
    m_ok = m_ok && write(path);
    const QString relative = path.mid(m_folder.size());

    recording::AnswerRecord a;
    a.number = ++m_number;
    a.name = name;
    a.className = className;
    a.start = recording::clockText(start);
    // Only the report's stop time differs for a timed-out answer; the journal's below is written
    // with clockText() in both cases.
    a.stop = timedOut ? recording::fileClockText(start.addSecs(seconds))
                      : recording::clockText(start.addSecs(seconds));
    a.duration = recording::minutesSeconds(seconds);
    const QString line = recording::reportLine(a);
    m_ok = m_ok && recording::appendReportLine(m_report, line);

    // Taken once `write` is done, so damage done inside `write` is recorded as the saved state. To
    // make a file disagree with its journal, change it after this method returns.
    const recording::RecordingFacts facts = recording::settleRecording(path);
    recording::JournalRecord end;
    end.event = recording::JournalRecord::Event::End;
    end.kind = recording::JournalRecord::Kind::Answer;
    end.number = a.number;
    end.className = className;
    end.name = name;
    end.date = day.toString(Qt::ISODate);
    // With a start at 10:00:00, 24 s and an offset of 30, the journal says 10:00:30 to 10:00:54
    // while the report says 10:00:00 to 10:00:24.
    end.start = recording::clockText(start.addSecs(answer.journalOffset));
    end.stop = recording::clockText(start.addSecs(seconds + answer.journalOffset));
    end.file = relative;
    end.durationSeconds = seconds;
    end.timedOut = timedOut;
    end.lengthMs = facts.lengthMs;
    end.sha256 = facts.sha256;
    end.size = facts.size;
    end.reportLine = line;
    end.speechMs = answer.speechMs;
    end.speechOverBackgroundDb = answer.overBackgroundDb;
    // An unreadable file gets no journal record and fails the builder, although its report line
    // has been written by then.
    m_ok = m_ok && facts.readable && recording::appendJournalRecord(journalPath(), end);
    return relative;
}

QString ShiftBuilder::addUnfinished(const QString &className, const QString &name, int seconds)
{
    const recording::DiskLayout layout(QDir(m_folder + QStringLiteral("../..")).absolutePath());
    const QTime start = m_clock.time();
    m_clock = m_clock.addSecs(60);
    recording::CreatedFile file =
        layout.createAnswerFile(className, recording::answerFileName(name, start, false));
    const QString path = file.path();
    file.close();
    m_ok = m_ok && !path.isEmpty() && writeMp3(path, seconds, false, 300.0);
    recording::JournalRecord begin;
    begin.event = recording::JournalRecord::Event::Begin;
    begin.kind = recording::JournalRecord::Kind::Answer;
    // The counter itself is not moved: after three answers this one is 4, and so is the next
    // answer recorded.
    begin.number = m_number + 1;
    begin.className = className;
    begin.name = name;
    begin.date = m_clock.date().toString(Qt::ISODate);
    begin.start = recording::clockText(start);
    begin.file = path.mid(m_folder.size());
    m_ok = m_ok && recording::appendJournalRecord(journalPath(), begin);
    return begin.file;
}

void ShiftBuilder::addBareLine(const QString &className, const QString &name, int seconds)
{
    const QTime start = m_clock.time();
    m_clock = m_clock.addSecs(60);
    recording::AnswerRecord a;
    // A bare line does use up a number, so the answers after it count on from there.
    a.number = ++m_number;
    a.name = name;
    a.className = className;
    a.start = recording::clockText(start);
    a.stop = recording::clockText(start.addSecs(seconds));
    a.duration = recording::minutesSeconds(seconds);
    m_ok = m_ok && recording::appendReportLine(m_report, recording::reportLine(a));
}

QString ShiftBuilder::addAnswerWrittenBy(const QString &className, const QString &name,
                                        int seconds,
                                        const std::function<bool(const QString &)> &write, int gap,
                                        int journalOffset)
{
    Answer answer{className, name, seconds, false, -1, 0};
    // An answer of 24 s with a gap of 6 puts the next start 30 s after this one.
    answer.step = seconds + gap;
    answer.journalOffset = journalOffset;
    return addRecorded(answer, write);
}

bool ShiftBuilder::finish(int seconds)
{
    return finishWith(seconds, [seconds](const QString &path) {
        return writeMp3(path, seconds, false, 330.0);
    });
}

bool ShiftBuilder::finishWith(int seconds, const std::function<bool(const QString &)> &write)
{
    // The name already given in the shift's begin record, so both records point to one file.
    const QString path = m_folder + m_stem + QStringLiteral(".mp3");
    m_ok = m_ok && write(path);
    const recording::RecordingFacts facts = recording::settleRecording(path);
    recording::JournalRecord end;
    end.event = recording::JournalRecord::Event::End;
    end.kind = recording::JournalRecord::Kind::Shift;
    end.file = m_stem + QStringLiteral(".mp3");
    // The length as the caller states it, while lengthMs comes from the file, so the two can
    // differ if `write` makes another length.
    end.durationSeconds = seconds;
    end.lengthMs = facts.lengthMs;
    end.sha256 = facts.sha256;
    end.size = facts.size;
    m_ok = m_ok && facts.readable && recording::appendJournalRecord(journalPath(), end);
    // Covers every step since the constructor, not just this one.
    return m_ok;
}

QByteArray tonePattern(int seconds, quint32 seed)
{
    constexpr int rate = 44100;
    // A seeded generator repeats its sequence, so the same seed gives the same samples. The draws
    // below are part of the pattern: adding or reordering one changes all the sound after it.
    QRandomGenerator random(seed);
    QByteArray pcm(seconds * rate * 2, '\0');
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    const int total = seconds * rate;
    int at = 0;
    double phase = 0;
    while (at < total) {
        // From 13230 samples (0.3 s) up to just under 88200 (2 s).
        const int length = int(rate * (0.3 + 1.7 * random.generateDouble()));
        const bool pause = random.bounded(5) == 0;
        // From 6 to 40 dB below full scale, which is a peak between about 16422 and 328. A pause,
        // one stretch in five on average, skips this draw.
        const double amplitude =
            pause ? 0 : 32767 * std::pow(10.0, -(6 + 34 * random.generateDouble()) / 20);
        const double hertz = 200 + 1300 * random.generateDouble();
        for (int i = 0; i < length && at < total; ++i, ++at) {
            // The phase runs on from one stretch to the next, so a change of pitch does not make
            // the wave jump to a new place in its cycle.
            phase += 2 * M_PI * hertz / rate;
            s[at] = qint16(amplitude * std::sin(phase));
        }
    }
    return pcm;
}

QByteArray pcmSlice(const QByteArray &pcm, double from, double to)
{
    constexpr int rate = 44100;
    // Rounded to whole samples before doubling, so the cut never falls between a sample's two
    // bytes. From 0.5 to 2 s gives bytes 44100 to 176400.
    const int a = int(from * rate) * 2;
    const int b = int(to * rate) * 2;
    // A `to` beyond the end gives only what is left, so such a slice is shorter than asked for.
    return pcm.mid(a, b - a);
}

} // namespace testsupport
