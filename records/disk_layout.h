#pragma once

#include "records/created_file.h"
// homeFolder(): the home all recordings live under.
#include "records/home_folders.h"

#include <QDate>
#include <QString>
#include <QTime>

namespace recording {

// The form an operator text takes inside a path. Blanks become "_" so the
// names read well in a file manager. A "/" or a control character (a pasted
// tab or line break) becomes "_" too, and a text that is only "." or ".."
// becomes underscores, so a typed text can never leave its own folder.
// Nothing else changes and nothing is trimmed.
QString pathForm(const QString &text);

// The longest prefix of `text`, on whole characters, whose UTF-8 form takes
// at most `maxBytes` bytes.
QString fitUtf8(const QString &text, int maxBytes);

// Longest name one folder or file may have on the file systems in use.
constexpr int maxNameBytes = 255;
// Bytes kept free in every name for the "-N" that tells apart two files
// that would otherwise have the same name.
constexpr int uniqueSuffixBytes = 4;

// Clock time as used in file names: "HH-MM-SS".
QString fileClockText(const QTime &time);
// Date as used in file names: day.month.year without leading zeros.
QString fileDateText(const QDate &date);

// "<shift>смена-<stream>поток-<room>кабинет-<d.m.yyyy>-<HH-MM-SS>", with the
// operator texts in path form. Over-long texts are shortened (the longest
// first) so that the journal's file name, the longest name built on the
// stem, still fits the file system.
QString shiftStem(const QString &shift, const QString &stream, const QString &room,
                  const QDate &date, const QTime &time);

// "<name>-<HH-MM-SS>[-ОВЗ].mp3", the name in path form and shortened when
// needed so the time and suffix always survive.
QString answerFileName(const QString &name, const QTime &time, bool extended);

// The class folder's name: the class text in path form, shortened to fit.
QString classFolderName(const QString &className);

// Every path the station uses, built from one home folder.
class DiskLayout
{
public:
    explicit DiskLayout(const QString &home) : m_home(home) {}

    QString home() const { return m_home; }
    QString musicFolder() const;       // HOME/Музыка/
    QString recordingsFolder() const;  // HOME/Музыка/ТАЛВО/
    QString testRecordingPath() const; // HOME/test-record-talvo.mp3

    QString shiftRecordingPath(const QString &stem) const;
    QString shiftReportPath(const QString &stem) const;
    // The shift journal beside the report (see shift_journal.h).
    QString shiftJournalPath(const QString &stem) const;

    QString classFolder(const QString &className) const;

    // The shift's recording, its empty report and its empty journal, all
    // created new in the recordings folder under `stem`, or under "<stem>-N"
    // when anything (a link included) takes any of the names, so that a new
    // shift never writes into an old one's files nor through a planted link.
    struct ShiftFiles {
        QString stem;
        CreatedFile recording;
        CreatedFile report;
        CreatedFile journal;
        int error = 0; // errno when the three could not be made
        bool ok() const { return recording.ok() && report.ok() && journal.ok(); }
    };
    ShiftFiles createShiftFiles(const QString &stem) const;

    // The answer's file `fileName`, created new in the class folder, made
    // when missing. A link at the class folder's name is never entered: as
    // with a file there, or a folder that cannot be written, the answer
    // goes to "-2", "-3", … instead. A taken file name gets its own "-N".
    CreatedFile createAnswerFile(const QString &className, const QString &fileName) const;

    // A path below the home folder as the window shows it: from the slash
    // after the home folder on, e.g. "/Музыка/ТАЛВО/9_А/….mp3".
    QString shown(const QString &path) const;
    // A path inside the recordings folder relative to it, as the shift
    // journal names files: "9_А/….mp3". Other paths come back whole.
    QString inRecordings(const QString &path) const;

private:
    QString m_home;
};

// Creates one folder level; its parent must exist. An existing folder is fine.
bool createFolder(const QString &path);
// Creates a folder and every missing folder above it.
bool createFolderWithParents(const QString &path);

} // namespace recording
