#include "records/durable_append.h"

#include "records/created_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// True when the file is empty or its last byte is a line feed.
bool endsWithWholeLine(int fd, off_t size)
{
    if (size == 0)
        return true;
    char last = 0;
    return ::pread(fd, &last, 1, size - 1) == 1 && last == '\n';
}

// Opens `name` in `folder` for appending, making it when missing; -1 when
// anything but a plain file is there.
int openForAppending(int folder, const QByteArray &name, bool *created)
{
    // O_NONBLOCK: a pipe planted at the name must not hang the station; a
    // plain file ignores it. Read as well as write: the last byte is looked
    // at before each line.
    const int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(folder, name.constData(), flags);
    *created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::openat(folder, name.constData(), flags | O_CREAT | O_EXCL, 0666);
        *created = fd >= 0;
    }
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

} // namespace

namespace {

// The append itself: the line written whole at the end, or the file cut
// back to what it was. With `sync` it is on the disk once true (the file,
// and its folder's entry when the file was made just now); without, the
// caller learns in `created` whether the folder's entry is new.
bool appendLine(const QString &path, const QByteArray &line, bool sync, bool *created)
{
    const QFileInfo info(path);
    const int folder = openFolder(info.path());
    if (folder < 0)
        return false;
    const int fd = openForAppending(folder, QFile::encodeName(info.fileName()), created);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        ::close(folder);
        return false;
    }
    const off_t before = st.st_size;
    QByteArray bytes = line + '\n';
    // A crash in the middle of a line leaves its start without a line feed;
    // the new line must not be glued onto it.
    if (!endsWithWholeLine(fd, before))
        bytes.prepend('\n');
    bool ok = writeAll(fd, bytes) && (!sync || ::fsync(fd) == 0);
    if (!ok) {
        // Half a line would spoil the next one.
        if (::ftruncate(fd, before) == 0 && sync)
            ::fsync(fd);
    }
    // After a good fsync the line is on the disk, whatever close says.
    ::close(fd);
    // A file made just now is found after a power cut only once its
    // folder's entry is on the disk too.
    if (ok && sync && *created)
        ok = ::fsync(folder) == 0;
    ::close(folder);
    return ok;
}

// Puts the file at `path` on the disk, and its folder's entry with it when
// `created`, on a thread of its own that nobody waits for.
void syncInBackground(const QString &path, bool created)
{
    const QByteArray file = QFile::encodeName(path);
    const QString folderPath = QFileInfo(path).path();
    std::thread([file, folderPath, created] {
        const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        if (created) {
            const int folder = openFolder(folderPath);
            if (folder >= 0) {
                ::fsync(folder);
                ::close(folder);
            }
        }
    }).detach();
}

} // namespace

bool appendLineDurably(const QString &path, const QByteArray &line)
{
    bool created = false;
    return appendLine(path, line, true, &created);
}

bool appendLineSyncingLater(const QString &path, const QByteArray &line)
{
    bool created = false;
    if (!appendLine(path, line, false, &created))
        return false;
    syncInBackground(path, created);
    return true;
}

} // namespace recording
