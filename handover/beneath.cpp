/*
 * Opens and lists files below an already open folder, with no link followed on the way. A path is
 * first checked as text, then handed to the kernel in a single openat2 call; where the kernel
 * answers ENOSYS, the same path is walked one component at a time. The folder walk opens each
 * subfolder through that same route, from the top folder's descriptor. Failures are told through
 * errno, so it is saved around clean-up calls that could overwrite it.
 */
#include "handover/beneath.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace recording {

namespace {

// Spelled out here: the older targets' headers have neither the call's
// number nor its structure. The number is the same on every architecture.
constexpr long kOpenat2 = 437;
constexpr std::uint64_t kResolveNoSymlinks = 0x04;
constexpr std::uint64_t kResolveBeneath = 0x08;
// The kernel reads this memory directly: the order and width of the fields, 24 bytes in all, must
// stay as they are.
struct OpenHow {
    std::uint64_t flags;
    std::uint64_t mode;
    std::uint64_t resolve;
};

int openRetried(int dirFd, const char *name, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::openat(dirFd, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// For "a/b/c" it opens a, then b from a, then c from b, holding one intermediate folder at a time.
// `parts` must not be empty.
int openWalking(int dirFd, const QStringList &parts, int flags, mode_t mode)
{
    int current = dirFd;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray name = QFile::encodeName(parts[i]);
        const int next =
            openRetried(current, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        int error = errno;
        // A link to a folder is refused as no folder (ENOTDIR): named as the
        // link it is, as openat2 names it.
        struct stat st {
        };
        if (next < 0 && error == ENOTDIR &&
            ::fstatat(current, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            error = ELOOP;
        // `dirFd` belongs to the caller; only folders opened in this loop are closed.
        if (current != dirFd)
            ::close(current);
        if (next < 0) {
            errno = error;
            return -1;
        }
        current = next;
    }
    const int fd =
        openRetried(current, QFile::encodeName(parts.last()).constData(), flags | O_NOFOLLOW, mode);
    const int error = errno;
    if (current != dirFd)
        ::close(current);
    errno = error;
    return fd;
}

} // namespace

bool staysInside(const QString &relative)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')))
        return false;
    // The split keeps empty parts, so "a//b" and "a/" are refused, as is "a/../b", though it would
    // end up inside.
    for (const QString &part : relative.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral(".."))
            return false;
    return true;
}

int openBeneath(int dirFd, const QString &relative, int flags, mode_t mode)
{
    if (!staysInside(relative)) {
        errno = EXDEV;
        return -1;
    }
    const QByteArray path = QFile::encodeName(relative);
    // openat2 refuses a mode other than 0 with EINVAL unless the flags create a file.
    OpenHow how{std::uint64_t(flags | O_NOFOLLOW | O_CLOEXEC), std::uint64_t(mode),
                kResolveNoSymlinks | kResolveBeneath};
    long fd;
    do {
        fd = ::syscall(kOpenat2, dirFd, path.constData(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    // Only a missing call leads to the walk; any other error, such as ELOOP, is the answer itself.
    if (fd >= 0 || errno != ENOSYS)
        return int(fd);
    return openWalking(dirFd, relative.split(QLatin1Char('/')), flags, mode);
}

bool listBeneath(int dirFd, const QString &relative, QVector<FoundFile> *found)
{
    const int fd = openBeneath(dirFd, relative, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    // From here the stream owns `fd`, and closedir closes it.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    QStringList folders;
    while (const dirent *e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == QStringLiteral(".") || name == QStringLiteral(".."))
            continue;
        struct stat st {
        };
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        const QString path = relative + QLatin1Char('/') + name;
        if (S_ISDIR(st.st_mode))
            folders << path;
        else
            found->append({path, qint64(st.st_size), S_ISREG(st.st_mode)});
    }
    ::closedir(dir);
    // Walked only after the stream is closed, so deep nesting does not pile up open descriptors.
    for (const QString &folder : folders)
        if (!listBeneath(dirFd, folder, found))
            found->append({folder, 0, false}); // a folder that cannot be read is a fault too
    return true;
}

QStringList namesIn(int dirFd)
{
    QStringList names;
    // Opened anew rather than read through `dirFd`, whose read position and ownership stay with
    // the caller. A failed open gives an empty list.
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    while (const dirent *e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name != QStringLiteral(".") && name != QStringLiteral(".."))
            names << name;
    }
    ::closedir(dir);
    return names;
}

} // namespace recording
