/*
 * Claims one copy's folder on the target and sorts what it holds by its top-level names. The
 * descriptor in m_fd is also the lock, so a claim lasts until release() or the destructor closes
 * it. claim() deletes leftovers only once the lock is held and the names show an unfinished copy,
 * while empty() skips that sorting and so clears a finished copy too.
 */
#include "handover/bag_folder.h"

#include "handover/bag_verify.h"
#include "handover/beneath.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// Empties the folder open as `dirFd`, following no link.
bool removeContents(int dirFd)
{
    for (const QString &name : namesIn(dirFd)) {
        const QByteArray n = QFile::encodeName(name);
        struct stat st {
        };
        if (::fstatat(dirFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            const int sub =
                ::openat(dirFd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const bool emptied = sub >= 0 && removeContents(sub);
            if (sub >= 0)
                ::close(sub);
            if (!emptied || ::unlinkat(dirFd, n.constData(), AT_REMOVEDIR) != 0)
                return false;
        } else if (::unlinkat(dirFd, n.constData(), 0) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

BagFolder::~BagFolder()
{
    release();
}

void BagFolder::release()
{
    if (m_fd >= 0)
        ::close(m_fd); // lets go of the lock
    m_fd = -1;
}

BagFolder::State BagFolder::claim(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0755) != 0 && errno != EEXIST) {
        m_error = errno;
        return State::Failed;
    }
    m_fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        // A plain file in the folder's place gives ENOTDIR, and O_NOFOLLOW refuses a link with one
        // of these two codes.
        return errno == ENOTDIR || errno == ELOOP ? State::NotAFolder : State::Failed;
    }
    int locked;
    do {
        locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        m_error = errno;
        return errno == EWOULDBLOCK ? State::Busy : State::Failed;
    }
    const QStringList names = namesIn(m_fd);
    // The markers outrank bagit.txt: an export writes bagit.txt before it removes the note, so a
    // crash in between leaves both, and that copy must count as unfinished.
    const bool unfinished = unfinishedCopy(names);
    if (!unfinished && names.contains(QStringLiteral("bagit.txt")))
        return State::Finished;
    if (!names.isEmpty() && !unfinished)
        return State::Foreign;
    if (!removeContents(m_fd)) {
        m_error = errno;
        return State::Failed;
    }
    return State::Ready;
}

bool BagFolder::empty()
{
    if (m_fd >= 0 && removeContents(m_fd))
        return true;
    m_error = m_fd >= 0 ? errno : EBADF;
    return false;
}

} // namespace recording
