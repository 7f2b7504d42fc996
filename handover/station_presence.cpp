#include "handover/station_presence.h"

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

} // namespace

bool stationRunning(const QString &folder)
{
    const QSet<QString> locked = lockedFiles();
    QDir dir(QFileInfo(folder).absoluteFilePath());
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

} // namespace recording
