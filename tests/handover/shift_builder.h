#pragma once

// A shift on disk as the station leaves it: real MP3s made by lame, the
// report written line by line by the station's own report module and the
// journal by its own journal module, with the facts (hash, size, length)
// the station takes of each saved file.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

class ShiftBuilder
{
public:
    // The shift's recordings folder (ТАЛВО) below `home`.
    ShiftBuilder(const QString &home, const QString &shift, const QString &stream,
                 const QString &room);

    bool ok() const { return m_ok; }
    QString recordingsFolder() const { return m_folder; }
    QString reportPath() const { return m_report; }
    QString journalPath() const;
    QString stem() const { return m_stem; }

    // Records an answer of `seconds` of a tone (or of silence), writes its
    // file, its report line and its journal record. Returns the file's path
    // relative to the recordings folder.
    QString addAnswer(const QString &className, const QString &name, int seconds,
                      bool silent = false, bool timedOut = false);
    // An answer whose sound is the WAV at `wav` (tests/sound/voice-fixture.sh
    // makes them), `seconds` long. Its journal record carries the speech
    // figures given; a `speechMs` of -1 leaves them out, as a journal written
    // before the station measured speech has them.
    QString addSpokenAnswer(const QString &className, const QString &name, const QString &wav,
                            int seconds, qint64 speechMs = -1, double overBackgroundDb = 0);
    // An answer the station began and never saved: its file and its
    // journal's "begin", no line and no "end" (a crash nothing recovered).
    QString addUnfinished(const QString &className, const QString &name, int seconds);
    // A report line with no file and no journal record behind it.
    void addBareLine(const QString &className, const QString &name, int seconds);
    // An answer of `seconds` whose file `write` makes (it may make none),
    // starting `seconds` + `gap` before the next one. Its journal record
    // says it started `journalOffset` seconds later than its report line.
    QString addAnswerWrittenBy(const QString &className, const QString &name, int seconds,
                               const std::function<bool(const QString &)> &write, int gap,
                               int journalOffset = 0);
    // The next answer starts `seconds` later.
    void pause(int seconds) { m_clock = m_clock.addSecs(seconds); }
    // When the shift's recording started, and when the next answer will.
    QDateTime shiftStart() const { return m_start; }
    QDateTime nextStart() const { return m_clock; }
    // Finishes the shift: its own recording and its journal record.
    bool finish(int seconds);
    // The same with the shift's recording made by `write`.
    bool finishWith(int seconds, const std::function<bool(const QString &)> &write);

private:
    struct Answer {
        QString className, name;
        int seconds = 0;
        bool timedOut = false;
        qint64 speechMs = -1;
        double overBackgroundDb = 0;
        int step = 60;          // seconds from its start to the next answer's
        int journalOffset = 0;  // seconds its journal's times are moved by
    };
    // Writes the answer's file with `write`, then its line and its record.
    QString addRecorded(const Answer &answer, const std::function<bool(const QString &)> &write);

    QString m_folder, m_stem, m_report;
    QDateTime m_clock; // the next answer's start
    QDateTime m_start;
    int m_number = 0;
    bool m_ok = false;
};

// Writes `seconds` of a tone of `hertz` (or of digital silence) as an MP3
// made by lame, as the station's captures make them. The builder gives
// each recording its own pitch, so no two files share their bytes.
bool writeMp3(const QString &path, int seconds, bool silent = false, double hertz = 440.0);
// Encodes mono 16-bit samples at 44.1 kHz as that MP3, likewise.
bool writeMp3FromPcm(const QString &path, const QByteArray &pcm);
// Encodes the WAV at `wav` as that MP3, likewise.
bool writeMp3FromWav(const QString &wav, const QString &path);

// Mono 16-bit samples at 44.1 kHz whose pitch and loudness change every
// 0.3 to 2 s, with short pauses, from `seed`: any stretch of a few seconds
// is found in one place only, as in a room's sound. A shift's recording
// made of it, and answers made of its stretches, are each other's witness.
QByteArray tonePattern(int seconds, quint32 seed);
// The stretch of `pcm` (as above) from `from` to `to` seconds.
QByteArray pcmSlice(const QByteArray &pcm, double from, double to);

} // namespace testsupport
