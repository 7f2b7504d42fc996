#pragma once

#include <QByteArray>

#include <cerrno>

#include <fcntl.h>
#include <sys/types.h>

namespace recording {

// open(2) again when a signal cut it short (a FIFO, a slow network disk),
// always close-on-exec: the captures the station starts inherit nothing
// but what their launch hands them.
inline int openRetrying(const QByteArray &path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace recording
