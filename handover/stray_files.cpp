#include "handover/stray_files.h"

#include "records/disk_layout.h"
#include "records/shift_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// Files without a line are looked at twice, this far apart: one whose size
// or time changed meanwhile is still being written.
constexpr unsigned kGrowthWatchMicroseconds = 1500 * 1000;

// The files every other shift in the folder names, in its journal or in
// its report: they are that shift's, whatever their times.
QSet<QString> otherShiftsFiles(const ShiftCheck &check)
{
    QSet<QString> files;
    const QDir dir(check.recordingsFolder);
    for (const QFileInfo &r : dir.entryInfoList({QStringLiteral("ОТЧЕТ-*.txt")}, QDir::Files)) {
        if (r.absoluteFilePath() == check.reportPath)
            continue;
        for (const JournalRecord &e :
             readJournal(journalPathForReport(r.absoluteFilePath())).records)
            files.insert(e.file);
        QFile report(r.absoluteFilePath());
        if (!report.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &raw : report.readAll().split('\n')) {
            const ReportEntry e = parseReportLine(QString::fromUtf8(raw));
            if (e.parsed)
                files.insert(classFolderName(e.className) + QLatin1Char('/') +
                             answerFileName(e.name,
                                            QTime::fromString(e.start, QStringLiteral("HH:mm:ss")),
                                            e.extended));
        }
    }
    return files;
}

// When the file came to be, where the file system keeps it; invalid where not.
QDateTime bornAt(const QString &path)
{
    struct statx sx {
    };
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME,
                &sx) != 0 ||
        !(sx.stx_mask & STATX_BTIME))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(sx.stx_btime.tv_sec) * 1000);
}

// The files some process has open for writing, among those it may see.
QSet<QString> openForWriting()
{
    QSet<QString> files;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (!pid.at(0).isDigit())
            continue;
        const QString fds = QStringLiteral("/proc/") + pid + QStringLiteral("/fd/");
        for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
            QFile info(QStringLiteral("/proc/") + pid + QStringLiteral("/fdinfo/") + fd);
            if (!info.open(QIODevice::ReadOnly))
                continue;
            // "flags:\t0100001": octal, the access mode in the lowest two bits.
            const QByteArray text = info.readAll();
            const int at = text.indexOf("flags:");
            const int end = text.indexOf('\n', at);
            const int mode =
                at < 0 ? 0 : text.mid(at + 6, end - at - 6).trimmed().toInt(nullptr, 8) & O_ACCMODE;
            if (mode == O_WRONLY || mode == O_RDWR)
                files.insert(QFile::symLinkTarget(fds + fd));
        }
    }
    return files;
}

// Leaves out the files still being written: open for writing, or growing.
QStringList settledFiles(const QString &folder, const QStringList &candidates)
{
    if (candidates.isEmpty())
        return candidates;
    QHash<QString, QPair<qint64, QDateTime>> seen;
    for (const QString &rel : candidates) {
        const QFileInfo f(folder + rel);
        seen.insert(rel, {f.size(), f.lastModified()});
    }
    ::usleep(kGrowthWatchMicroseconds);
    const QSet<QString> writing = openForWriting();
    QStringList settled;
    for (const QString &rel : candidates) {
        const QFileInfo f(folder + rel);
        if (seen.value(rel) == qMakePair(f.size(), f.lastModified()) &&
            !writing.contains(f.absoluteFilePath()))
            settled << rel;
    }
    return settled;
}

} // namespace

QStringList filesWithoutLine(const ShiftCheck &check, const QSet<QString> &classFolders,
                             const QSet<QString> &claimed, const QDateTime &from,
                             const QDateTime &to)
{
    const QSet<QString> others = otherShiftsFiles(check);
    QStringList extras;
    for (const QString &classFolder : classFolders) {
        if (QFileInfo(check.recordingsFolder + classFolder).isSymLink())
            continue;
        const QDir dir(check.recordingsFolder + classFolder);
        const auto entries =
            dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
        for (const QFileInfo &f : entries) {
            const QString rel = classFolder + QLatin1Char('/') + f.fileName();
            if (claimed.contains(rel) || others.contains(rel))
                continue;
            const QDateTime born = bornAt(f.absoluteFilePath());
            const QDateTime t = f.lastModified();
            if ((from.isValid() && (t < from || (born.isValid() && born < from))) ||
                (to.isValid() && t > to))
                continue;
            extras << rel;
        }
    }
    return settledFiles(check.recordingsFolder, extras);
}

} // namespace recording
