#include "handover/station_presence.h"

#include "handover/shift_check.h"
#include "records/journal_hold.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace recording {

namespace {

// "major:minor:inode" as /proc/locks writes it (the numbers in hex, the
// inode in decimal).
QString lockKey(const QString &path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2:%3")
        .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
        .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
        .arg(quint64(st.st_ino));
}

QSet<QString> lockedFiles()
{
    QSet<QString> keys;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return keys;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:131073 0 EOF"; a waiting lock
    // has "->" after its number and holds nothing.
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && (f[1] == "FLOCK" || f[1] == "POSIX"))
            keys.insert(QString::fromLatin1(f[5]));
    }
    return keys;
}

// True when the home folder lock is held on `dir` or any folder above it.
bool lockedAbove(QDir dir, const QSet<QString> &locked)
{
    while (!dir.isRoot()) {
        for (const QString &path :
             {dir.absolutePath(), dir.absoluteFilePath(QStringLiteral(".vorarezididez.lock"))}) {
            const QString key = lockKey(path);
            if (!key.isEmpty() && locked.contains(key))
                return true;
        }
        if (!dir.cdUp())
            break;
    }
    return false;
}

} // namespace

bool stationRunning(const QString &folder)
{
    const QSet<QString> locked = lockedFiles();
    const QFileInfo info(folder);
    // The path as given leads through a link at ~/Музыка/ТАЛВО, the real
    // one through the folder it leads to; the home may lie above either.
    const QString real = info.canonicalFilePath();
    return lockedAbove(QDir(info.absoluteFilePath()), locked) ||
           (!real.isEmpty() && lockedAbove(QDir(real), locked));
}

bool recordingGoesOn(const JournalContents &journal, const QString &journalPath,
                     const QString &recordingsFolder)
{
    // The station's lock on the journal file itself is the answer, by any
    // path: held while any recording of the shift runs or is being saved.
    switch (journalLock(journalPath)) {
    case JournalLock::Held:
        return true;
    case JournalLock::Free:
        if (journal.hasShiftBegin && journal.shiftBegin.journalLocked)
            return false;
        break;
    case JournalLock::Unknown:
        break;
    }
    // A journal of an older station: it is known by its lock on the home.
    return !journal.unfinished.isEmpty() && stationRunning(recordingsFolder);
}

} // namespace recording
