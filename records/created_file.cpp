#include "records/created_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// Past this many names something is wrong with the folder, not busy.
constexpr int kMostNumbers = 1000;

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

} // namespace

CreatedFile::CreatedFile(CreatedFile &&other) noexcept
    : m_path(std::move(other.m_path)), m_fd(other.m_fd), m_error(other.m_error)
{
    other.m_fd = -1;
}

CreatedFile &CreatedFile::operator=(CreatedFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_path = std::move(other.m_path);
        m_fd = other.m_fd;
        m_error = other.m_error;
        other.m_fd = -1;
    }
    return *this;
}

CreatedFile::~CreatedFile()
{
    close();
}

int CreatedFile::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void CreatedFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void CreatedFile::discard()
{
    if (m_fd < 0)
        return;
    struct stat mine {};
    struct stat there {};
    const QByteArray path = encoded(m_path);
    if (::fstat(m_fd, &mine) == 0 && ::lstat(path.constData(), &there) == 0 &&
        mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
        ::unlink(path.constData());
    close();
}

namespace {

// Owned by this user or by root, who alone may make the station's folders
// lead elsewhere.
bool ownerTrusted(const struct stat &info)
{
    return info.st_uid == getuid() || info.st_uid == 0;
}

// A link the user or the administrator made, in a folder and to a folder
// that no one else may change: followed, so that the recordings may live on
// another disk. Anything else at the name is no folder of the station's.
int openTrustedLink(const QByteArray &path)
{
    struct stat link {};
    struct stat parent {};
    const QByteArray parentPath = QFile::encodeName(QFileInfo(QFile::decodeName(path)).path());
    if (::lstat(path.constData(), &link) != 0 || !S_ISLNK(link.st_mode) || !ownerTrusted(link) ||
        ::stat(parentPath.constData(), &parent) != 0 || !ownerTrusted(parent) ||
        (parent.st_mode & S_IWOTH) != 0) {
        errno = ELOOP;
        return -1;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat target {};
    if (::fstat(fd, &target) != 0 || !ownerTrusted(target) || (target.st_mode & S_IWOTH) != 0) {
        ::close(fd);
        errno = ELOOP;
        return -1;
    }
    return fd;
}

} // namespace

int openFolder(const QString &path)
{
    // A trailing slash would make the kernel follow a link at the last
    // component after all.
    QString bare = path;
    while (bare.size() > 1 && bare.endsWith(QLatin1Char('/')))
        bare.chop(1);
    const QByteArray name = encoded(bare);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR))
        return fd;
    return openTrustedLink(name);
}

int makeAndOpenFolderAt(int folderFd, const QString &name)
{
    const QByteArray n = encoded(name);
    // mkdirat never follows a link at the name: a planted one gives EEXIST,
    // and the open below then refuses it.
    if (::mkdirat(folderFd, n.constData(), 0777) != 0 && errno != EEXIST)
        return -1;
    return ::openat(folderFd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool nameTakenIn(int folderFd, const QString &name)
{
    struct stat st {};
    return ::fstatat(folderFd, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
           errno != ENOENT;
}

QString numberedName(const QString &name, int n)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString number = QStringLiteral("-%1").arg(n);
    if (dot <= 0)
        return name + number;
    return name.left(dot) + number + name.mid(dot);
}

CreatedFile createNewIn(int folderFd, const QString &folderPath, const QString &name)
{
    // O_EXCL also fails on a link at the name, dangling or not.
    const int fd = ::openat(folderFd, encoded(name).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return CreatedFile(QString(), -1, errno);
    const QString prefix = folderPath.endsWith(QLatin1Char('/')) ? folderPath
                                                                 : folderPath + QLatin1Char('/');
    return CreatedFile(prefix + name, fd, 0);
}

CreatedFile createFileIn(int folderFd, const QString &folderPath, const QString &name)
{
    for (int n = 1; n <= kMostNumbers; ++n) {
        CreatedFile file = createNewIn(folderFd, folderPath, n == 1 ? name : numberedName(name, n));
        if (file.ok() || file.error() != EEXIST)
            return file;
    }
    return CreatedFile(QString(), -1, EEXIST);
}

} // namespace recording
