#include "capture/station_mark.h"

#include "records/home_folders.h"
#include "records/open_retrying.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

const char *const markVariable = "VORAREZIDIDEZ_CAPTURE";

namespace {

constexpr int kTokenChars = 32;

bool isToken(const QByteArray &token)
{
    bool hex = token.size() == kTokenChars;
    for (char c : token)
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    return hex;
}

// The token in `path` when it is a plain file of this user, holding one;
// empty otherwise. A token that others were let read is kept, and closed
// to them again: a new one would leave the captures that carry the old one
// unknown to recovery while they may still be running.
QByteArray readToken(const QByteArray &path)
{
    const int fd = openRetrying(path, O_RDONLY | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return QByteArray();
    struct stat info {};
    QByteArray token;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid())
        token = readUpTo(fd, kTokenChars + 1).trimmed();
    if (isToken(token) && (info.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)
        token.clear();
    ::close(fd);
    return isToken(token) ? token : QByteArray();
}

QByteArray newToken()
{
    QByteArray bytes(kTokenChars / 2, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / int(sizeof(quint32)));
    return bytes.toHex();
}

QByteArray makeToken()
{
    const QString folder = markFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QByteArray();
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/capture-mark"));
    QByteArray token = readToken(path);
    if (!token.isEmpty())
        return token;
    // Written whole under a name of its own, then put in place in one step,
    // so that a second start at the same moment reads either nothing or the
    // whole token, and both end up with the one that stands.
    const QByteArray scratch = path + ".new-" + QByteArray::number(getpid());
    ::unlink(scratch.constData());
    const int fd = openRetrying(scratch, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0)
        return QByteArray();
    const QByteArray line = newToken() + '\n';
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size() &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (written && ::link(scratch.constData(), path.constData()) != 0 &&
        readToken(path).isEmpty()) {
        // Something that is no token of ours takes the name: replace it
        // (rename replaces a link itself, never what it leads to).
        ::rename(scratch.constData(), path.constData());
    }
    ::unlink(scratch.constData());
    return readToken(path);
}

} // namespace

QString markFolder()
{
    // The account's, whatever HOME says (home_folders.h).
    return accountStateFolder();
}

QByteArray stationMark()
{
    static const QByteArray token = makeToken();
    return token;
}

bool closeStationMarkToOthers()
{
    const QString folder = markFolder();
    if (folder.isEmpty())
        return false;
    const int fd = openRetrying(QFile::encodeName(folder + QStringLiteral("/capture-mark")),
                                O_RDONLY | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool open = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      info.st_uid == getuid() && (info.st_mode & 077) != 0 &&
                      ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return open;
}

bool carriesStationMark(int procDirFd)
{
    const QByteArray mark = stationMark();
    if (mark.isEmpty())
        return false;
    int fd;
    do {
        fd = ::openat(procDirFd, "environ", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const QByteArray environment = readUpTo(fd, 1 << 20);
    ::close(fd);
    const QByteArray entry = QByteArray(markVariable) + '=' + mark;
    for (const QByteArray &item : environment.split('\0')) {
        if (item == entry)
            return true;
    }
    return false;
}

} // namespace recording
