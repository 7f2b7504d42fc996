#include "capture/tool_log.h"

#include "records/home_folders.h"
#include "records/open_retrying.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace recording {

QString toolLogPath()
{
    // The session's: it names the recordings of this HOME (home_folders.h).
    return sessionStateFolder() + QStringLiteral("/tools.log");
}

int openToolLog()
{
    const QString path = toolLogPath();
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return -1;
    if (info.size() > toolLogCap) {
        const QString older = path + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(path, older);
    }
    // Only the user (and the administrator) reads it: the programs' lines
    // name the recordings, and with them the students.
    return openRetrying(QFile::encodeName(path), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
}

bool toolLogSaysDiskFull(qint64 sinceMs)
{
    QFile log(toolLogPath());
    const QFileInfo info(log);
    if (!info.isFile() || info.lastModified().toMSecsSinceEpoch() < sinceMs ||
        !log.open(QIODevice::ReadOnly))
        return false;
    // Only the end: what the programs said lately.
    log.seek(qMax<qint64>(0, log.size() - 16384));
    return log.readAll().contains("No space left on device");
}

} // namespace recording
