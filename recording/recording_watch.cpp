/*
 * Raises a single alarm per started recording, when its writer is gone or its file has stopped
 * growing, and measures free disk space.
 */
#include "recording/recording_watch.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace recording {

void RecordingWatch::start(const QString &path)
{
    m_path = path;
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
    const QFileInfo file(m_path);
    const qint64 size = file.exists() ? file.size() : 0;
    // Compared with the largest size seen, so a file that shrinks or vanishes (size 0) counts as
    // stalled.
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
    // A folder not yet made is measured by its nearest existing ancestor; a path that is its own
    // parent ends the climb.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    const QStorageInfo storage(existing);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

} // namespace recording
