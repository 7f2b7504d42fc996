#include "records/journal_hold.h"

#include "records/open_retrying.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// The whole file, as far as it will ever grow.
struct flock wholeFile(short type)
{
    struct flock lock {
    };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0; // must be 0 for an open file description lock
    return lock;
}

int fcntlRetrying(int fd, int command, struct flock *lock)
{
    int result;
    do {
        result = ::fcntl(fd, command, lock);
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

JournalHold::JournalHold(int fd)
{
    const int own = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (own < 0) {
        m_error = fd >= 0 ? errno : EBADF;
        return;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (fcntlRetrying(own, F_OFD_SETLK, &lock) != 0) {
        m_error = errno;
        ::close(own);
        return;
    }
    m_fd = own;
}

JournalHold::~JournalHold()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

JournalLock journalLock(const QString &path)
{
    const int fd = openRetrying(QFile::encodeName(path),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return JournalLock::Unknown;
    struct stat st {
    };
    // A read lock would clash with the station's write lock: the kernel
    // then names that one instead of saying the file is free.
    struct flock lock = wholeFile(F_RDLCK);
    const bool asked =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntlRetrying(fd, F_OFD_GETLK, &lock) == 0;
    ::close(fd);
    if (!asked)
        return JournalLock::Unknown;
    return lock.l_type == F_UNLCK ? JournalLock::Free : JournalLock::Held;
}

} // namespace recording
