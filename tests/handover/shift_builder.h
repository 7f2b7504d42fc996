#pragma once

// A shift on disk as the station leaves it: real MP3s made by lame, the
// report written line by line by the station's own report module and the
// journal by its own journal module, with the facts (hash, size, length)
// the station takes of each saved file.

#include <QDateTime>
#include <QString>
#include <QStringList>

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
    // An answer the station began and never saved: its file and its
    // journal's "begin", no line and no "end" (a crash nothing recovered).
    QString addUnfinished(const QString &className, const QString &name, int seconds);
    // A report line with no file and no journal record behind it.
    void addBareLine(const QString &className, const QString &name, int seconds);
    // Finishes the shift: its own recording and its journal record.
    bool finish(int seconds);

private:
    QString m_folder, m_stem, m_report;
    QDateTime m_clock; // the next answer's start
    int m_number = 0;
    bool m_ok = false;
};

// Writes `seconds` of a tone of `hertz` (or of digital silence) as an MP3
// made by lame, as the station's captures make them. The builder gives
// each recording its own pitch, so no two files share their bytes.
bool writeMp3(const QString &path, int seconds, bool silent = false, double hertz = 440.0);

} // namespace testsupport
