/*
 * Tells when a capture has stopped by timing how long its file has gone without growing past its
 * largest size, and finds the free disk space. tick answers true once, then false until the next
 * start.
 */
#include "listening/recording_watch.h"

#include "listening/watch_scale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/stat.h>

namespace recording {

int defaultStallMs()
{
    constexpr int kStallMs = 6000;
    return qRound(kStallMs * watchScale());
}

void RecordingWatch::start(const QString &path)
{
    m_path = path;
    m_encodedPath = QFile::encodeName(path);
    m_lastSize = 0;
    m_sinceGrowth.start();
    m_warned = false;
    m_active = true;
}

bool RecordingWatch::tick(bool writerAlive)
{
    if (!m_active || m_warned)
        return false;
    if (!writerAlive) {
        m_warned = true;
        return true;
    }
    // One stat a tick, on the name made once.
    struct stat info {
    };
    // A file that cannot be looked at counts as 0 bytes, so it runs into the stall time like one
    // that stopped growing.
    const qint64 size = ::stat(m_encodedPath.constData(), &info) == 0 ? qint64(info.st_size) : 0;
    if (size > m_lastSize) {
        m_lastSize = size;
        m_sinceGrowth.restart();
        return false;
    }
    if (m_sinceGrowth.elapsed() < m_stallMs)
        return false;
    m_warned = true;
    return true;
}

qint64 freeBytes(const QString &path)
{
    QString existing = path;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        // The root and "." are their own parents; without this the climb would never end.
        if (parent == existing)
            break;
        existing = parent;
    }
    const QStorageInfo storage(existing);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

} // namespace recording
