#include "records/disk_layout.h"

#include "records/shift_journal.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

#include <cstdlib>

namespace recording {

namespace {

const QString kMusic = QStringLiteral("/Музыка/");
const QString kStation = QStringLiteral("ТАЛВО/");
const QString kMp3 = QStringLiteral(".mp3");
const QString kReportPrefix = QStringLiteral("ОТЧЕТ-");
const QString kReportSuffix = QStringLiteral(".txt");
const QString kExtendedSuffix = QStringLiteral("-ОВЗ");

// How many "-N" names are tried before the folder is judged unusable.
constexpr int kMostNumbers = 1000;

// Errors that say "this name is no place for the station's file", so that
// the next "-N" is tried, as against a disk that takes nothing at all.
bool nameInTheWay(int error)
{
    return error == EEXIST || error == ELOOP || error == ENOTDIR || error == EACCES ||
           error == EPERM || error == EROFS;
}

int utf8Size(const QString &text)
{
    return text.toUtf8().size();
}

} // namespace

QString pathForm(const QString &text)
{
    if (text == QLatin1String(".") || text == QLatin1String(".."))
        return QString(text.size(), QLatin1Char('_'));
    QString form = text;
    for (QChar &c : form) {
        const ushort u = c.unicode();
        if (u == ' ' || u == '/' || u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029)
            c = QLatin1Char('_');
    }
    return form;
}

QString fitUtf8(const QString &text, int maxBytes)
{
    if (utf8Size(text) <= maxBytes)
        return text;
    int bytes = 0;
    int i = 0;
    while (i < text.size()) {
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const int width = pair ? 2 : 1;
        const int size = utf8Size(text.mid(i, width));
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += width;
    }
    return text.left(i);
}

QString fileClockText(const QTime &time)
{
    return time.toString(QStringLiteral("HH-mm-ss"));
}

QString fileDateText(const QDate &date)
{
    return QStringLiteral("%1.%2.%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QString shiftStem(const QString &shift, const QString &stream, const QString &room,
                  const QDate &date, const QTime &time)
{
    QString texts[3] = {pathForm(shift), pathForm(stream), pathForm(room)};
    const QString tail =
        QStringLiteral("-") + fileDateText(date) + QStringLiteral("-") + fileClockText(time);
    const auto compose = [&] {
        return texts[0] + QStringLiteral("смена-") + texts[1] + QStringLiteral("поток-") +
               texts[2] + QStringLiteral("кабинет") + tail;
    };
    // The journal's name is the longest one built on the stem.
    const QString journalName = QFileInfo(journalPathForReport(kReportPrefix + kReportSuffix)).fileName();
    const int budget = maxNameBytes - uniqueSuffixBytes - utf8Size(journalName);
    int excess = utf8Size(compose()) - budget;
    while (excess > 0) {
        QString *longest = &texts[0];
        for (QString &t : texts)
            if (utf8Size(t) > utf8Size(*longest))
                longest = &t;
        const int before = utf8Size(*longest);
        *longest = fitUtf8(*longest, before - 1);
        excess -= before - utf8Size(*longest);
    }
    return compose();
}

QString answerFileName(const QString &name, const QTime &time, bool extended)
{
    const QString tail =
        QStringLiteral("-") + fileClockText(time) + (extended ? kExtendedSuffix : QString()) + kMp3;
    return fitUtf8(pathForm(name), maxNameBytes - uniqueSuffixBytes - utf8Size(tail)) + tail;
}

QString classFolderName(const QString &className)
{
    return fitUtf8(pathForm(className), maxNameBytes - uniqueSuffixBytes);
}

QString DiskLayout::musicFolder() const
{
    return m_home + kMusic;
}

QString DiskLayout::recordingsFolder() const
{
    return musicFolder() + kStation;
}

QString DiskLayout::testRecordingPath() const
{
    return m_home + QStringLiteral("/test-record-talvo.mp3");
}

QString DiskLayout::shiftRecordingPath(const QString &stem) const
{
    return recordingsFolder() + stem + kMp3;
}

QString DiskLayout::shiftReportPath(const QString &stem) const
{
    return recordingsFolder() + kReportPrefix + stem + kReportSuffix;
}

QString DiskLayout::shiftJournalPath(const QString &stem) const
{
    return journalPathForReport(shiftReportPath(stem));
}

QString DiskLayout::classFolder(const QString &className) const
{
    return recordingsFolder() + classFolderName(className);
}

DiskLayout::ShiftFiles DiskLayout::createShiftFiles(const QString &stem) const
{
    ShiftFiles files;
    const QString folder = recordingsFolder();
    const int dir = openFolder(folder);
    if (dir < 0) {
        files.error = errno;
        return files;
    }
    const auto nameOf = [&](const QString &path) { return path.mid(folder.size()); };
    files.error = EEXIST;
    for (int n = 1; n <= kMostNumbers; ++n) {
        const QString candidate = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        const QString recordingName = nameOf(shiftRecordingPath(candidate));
        const QString reportName = nameOf(shiftReportPath(candidate));
        const QString journalName = nameOf(shiftJournalPath(candidate));
        if (nameTakenIn(dir, recordingName) || nameTakenIn(dir, reportName) ||
            nameTakenIn(dir, journalName))
            continue;
        CreatedFile recording = createNewIn(dir, folder, recordingName);
        if (!recording.ok() && recording.error() != EEXIST) {
            files.error = recording.error();
            break;
        }
        if (!recording.ok())
            continue; // taken since the look above
        CreatedFile report = createNewIn(dir, folder, reportName);
        if (!report.ok()) {
            recording.discard();
            if (report.error() == EEXIST)
                continue;
            files.error = report.error();
            break;
        }
        CreatedFile journal = createNewIn(dir, folder, journalName);
        if (!journal.ok()) {
            recording.discard();
            report.discard();
            if (journal.error() == EEXIST)
                continue;
            files.error = journal.error();
            break;
        }
        files.stem = candidate;
        files.recording = std::move(recording);
        files.report = std::move(report);
        files.journal = std::move(journal);
        files.error = 0;
        // The folder's entries reach the disk from the save worker (the
        // shift's "begin" record): an fsync here would hold up the window.
        break;
    }
    ::close(dir);
    return files;
}

CreatedFile DiskLayout::createAnswerFile(const QString &className, const QString &fileName) const
{
    const QString recordings = recordingsFolder();
    // The recordings folder may have gone since the shift started.
    createFolderWithParents(recordings);
    const int dir = openFolder(recordings);
    if (dir < 0)
        return CreatedFile(QString(), -1, errno);
    const QString base = classFolderName(className);
    int error = EEXIST;
    for (int n = 1; n < 100; ++n) {
        const QString name = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        const int classDir = makeAndOpenFolderAt(dir, name);
        if (classDir < 0) {
            error = errno;
            if (!nameInTheWay(error))
                break;
            continue; // a link, a file, or a folder no one may enter
        }
        CreatedFile file = createFileIn(classDir, recordings + name, fileName);
        ::close(classDir);
        if (file.ok()) {
            // A class folder made just now reaches the disk with its name
            // from the save worker (the answer's "begin" record), not here
            // on the window's thread.
            ::close(dir);
            return file;
        }
        error = file.error();
        if (!nameInTheWay(error))
            break;
    }
    ::close(dir);
    return CreatedFile(QString(), -1, error);
}

QString DiskLayout::shown(const QString &path) const
{
    if (path.startsWith(m_home + QLatin1Char('/')))
        return path.mid(m_home.size());
    // The same place named another way: the home (or the path) reached
    // through a link, as when an earlier run had HOME set differently.
    const QString realHome = QFileInfo(m_home).canonicalFilePath();
    const QString realPath = QFileInfo(path).canonicalFilePath();
    for (const QString &candidate : {path, realPath}) {
        if (!realHome.isEmpty() && candidate.startsWith(realHome + QLatin1Char('/')))
            return candidate.mid(realHome.size());
    }
    // Anything else is shown whole rather than cut at a length not its own.
    return path;
}

QString DiskLayout::inRecordings(const QString &path) const
{
    const QString folder = recordingsFolder();
    return path.startsWith(folder) ? path.mid(folder.size()) : path;
}

bool createFolder(const QString &path)
{
    if (QFileInfo(path).isDir())
        return true;
    return QDir().mkdir(path);
}

bool createFolderWithParents(const QString &path)
{
    return QDir().mkpath(path);
}

} // namespace recording
