#pragma once

#include <QByteArray>

#include <cerrno>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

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

// Up to `limit` bytes (a little more, by one read) from `fd`, to its end or
// its first error, reads cut short by a signal taken up again: for small
// files the station keeps of its own and /proc's.
inline QByteArray readUpTo(int fd, int limit)
{
    QByteArray data;
    char buffer[4096];
    while (data.size() < limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.append(buffer, int(got));
    }
    return data;
}

} // namespace recording
