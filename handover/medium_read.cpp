/*
 * Finds out whether files on a medium can be read past the computer's memory, and hashes them
 * accordingly. prepareMediumRead() comes first; its MediumAccess then steers hashFromMedium() for
 * each file and is put into words by mediumReadText(). For FUSE mounts whose cache cannot be
 * dropped, rememberReadThroughMemory() keeps a note in the runtime folder, and a later
 * prepareMediumRead() uses it to tell a freshly inserted medium from one already read.
 */
#include "handover/medium_read.h"

#include "handover/beneath.h"
#include "handover/medium_title.h"
#include "handover/mount_table.h"
#include "records/sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <nettle/nettle-meta.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace recording {

namespace {

// The device's node in sysfs is made anew each time the device appears:
// its inode number then differs, where the device's name and numbers may
// come back unchanged.
QString insertionKey(dev_t device)
{
    // The key joins major, minor and inode, such as "8:17:40213". It is empty when the node cannot
    // be read, which callers take as an unknown insertion.
    const QString node =
        QStringLiteral("/sys/dev/block/%1:%2").arg(major(device)).arg(minor(device));
    struct stat st {
    };
    if (::stat(QFile::encodeName(node).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2:%3").arg(major(device)).arg(minor(device)).arg(st.st_ino);
}

QString memoryNotePath()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QString()
                             : runtime + QStringLiteral("/handover-read-through-memory");
}

QStringList rememberedReads()
{
    QFile note(memoryNotePath());
    if (!note.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(note.readAll()).split(QLatin1Char('\n'));
    // The note ends in a newline, so the split yields an empty last entry that is no record.
    lines.removeAll(QString());
    return lines;
}

// The folder is part of the record: reading one copy through memory does not mark another copy on
// the same insertion as read.
QString memoryLine(const MediumAccess &access)
{
    return access.deviceKey + QLatin1Char('\t') + QFileInfo(access.folder).absoluteFilePath();
}

// Drops the cached blocks of the device (or of the image file) that a FUSE
// driver reads from. False, with errno, where this user may not.
bool dropDeviceBuffers(const QString &source)
{
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Zeroed, so that a failed fstat() matches neither file type and ends in the last branch.
    struct stat st {
    };
    bool dropped = false;
    if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode))
        dropped = ::ioctl(fd, BLKFLSBUF, 0) == 0;
    else if (S_ISREG(st.st_mode))
        dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    else
        errno = ENOTBLK;
    // close() may overwrite errno, which the caller reads after a failure.
    const int error = errno;
    ::close(fd);
    errno = error;
    return dropped;
}

// A hash a manifest may name besides SHA-256, which the read itself takes.
struct Digest {
    QString name;
    const nettle_hash *hash = nullptr;
    std::vector<char> context;
};

// Null for an unknown name, and for sha256 too, since hashDescriptor() computes that one itself.
const nettle_hash *nettleHash(const QString &name)
{
    if (name == QLatin1String("sha512"))
        return &nettle_sha512;
    if (name == QLatin1String("sha1"))
        return &nettle_sha1;
    if (name == QLatin1String("md5"))
        return &nettle_md5;
    return nullptr;
}

} // namespace

// Outside FUSE, or where no mount is found, the answer is Direct and hashFromMedium() tries
// O_DIRECT. For FUSE the source's cache is dropped if possible. Failing that, a known insertion
// with no remembered read of this folder is Replugged; after rememberReadThroughMemory() the same
// folder gives Cached, until the medium is inserted again.
MediumAccess prepareMediumRead(const QString &folder)
{
    MediumAccess access;
    access.folder = folder;
    access.when = QDateTime::currentDateTime();
    const MountEntry mount = mountOf(folder);
    access.mountPoint = mount.mountPoint;
    access.title = mount.mountPoint.isEmpty() ? QString() : mediumTitle(mount);
    if (mount.mountPoint.isEmpty() || !mount.fuse()) {
        access.how = MediumRead::Direct;
        return access;
    }
    access.device = mount.source;
    struct stat st {
    };
    // st_rdev is the device the node stands for; st_dev would be the file system holding the node.
    // An image file as source leaves the key empty, so it can never become Replugged.
    if (::stat(QFile::encodeName(mount.source).constData(), &st) == 0 && S_ISBLK(st.st_mode))
        access.deviceKey = insertionKey(st.st_rdev);
    if (dropDeviceBuffers(mount.source)) {
        access.how = MediumRead::Flushed;
        return access;
    }
    // errno has to be taken before the calls below can change it.
    access.error = errno;
    access.how = !access.deviceKey.isEmpty() && !rememberedReads().contains(memoryLine(access))
                     ? MediumRead::Replugged
                     : MediumRead::Cached;
    return access;
}

void rememberReadThroughMemory(const MediumAccess &access)
{
    // Direct and Flushed reads leave nothing to remember, since they do not depend on the
    // insertion.
    if (access.how != MediumRead::Replugged && access.how != MediumRead::Cached)
        return;
    const QString path = memoryNotePath();
    if (path.isEmpty() || access.deviceKey.isEmpty())
        return;
    QStringList lines = rememberedReads();
    if (lines.contains(memoryLine(access)))
        return;
    lines << memoryLine(access);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The file is truncated and written whole, which is why the old lines were read first.
    QFile note(path);
    if (note.open(QIODevice::WriteOnly | QIODevice::Truncate))
        note.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

QString mediumReadText(const MediumAccess &access)
{
    const QString at = access.when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    switch (access.how) {
    case MediumRead::Direct:
        return QStringLiteral("%1, каждый файл прочитан с носителя, минуя память компьютера")
            .arg(at);
    case MediumRead::Flushed:
        return QStringLiteral("%1, каждый файл прочитан с носителя: память компьютера о "
                              "носителе «%2» сброшена перед чтением")
            .arg(at, access.title);
    case MediumRead::Replugged:
        return QStringLiteral("%1, каждый файл прочитан с носителя «%2» после того, как его "
                              "вставили заново")
            .arg(at, access.title);
    // Leaves the switch for the text below, the one that says the medium itself is not yet
    // verified.
    case MediumRead::Cached:
        break;
    }
    return QStringLiteral("%1, файлы сверены с описью, но прочитаны из памяти компьютера, "
                          "а не с флешки «%2»: с флешки копия ещё не проверена")
        .arg(at, access.title);
}

// Apart from sha256, each name here needs its branch in nettleHash(); without one hashFromMedium()
// returns no digest for it.
QStringList knownAlgorithms()
{
    return {QStringLiteral("sha256"), QStringLiteral("sha512"), QStringLiteral("sha1"),
            QStringLiteral("md5")};
}

// The digests are filled only after a complete read, so an empty set must not pass for a match.
// `step` receives the size of each block, not a running total, and stops the read by returning
// false; it may be left empty.
MediumHash hashFromMedium(int dirFd, const QString &relative, const MediumAccess &access,
                          const QStringList &algorithms, const std::function<bool(qint64)> &step)
{
    MediumHash result;
    int fd = -1;
    if (access.how == MediumRead::Direct) {
        fd = openBeneath(dirFd, relative, O_RDONLY | O_DIRECT);
        // EINVAL is how a file system refuses O_DIRECT, and it leads to a plain open below. Other
        // errors, such as a missing file, are final.
        if (fd < 0 && errno != EINVAL) {
            result.error = errno;
            return result;
        }
    }
    const bool direct = fd >= 0;
    if (!direct)
        fd = openBeneath(dirFd, relative, O_RDONLY);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return result;
    }
    // Without O_DIRECT (a file system that refuses it, or FUSE) the
    // file's own pages go first.
    if (!direct)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);

    // Each context gets the size nettle states for its hash and lives until the digest is taken.
    // Names without a nettle hash are passed over.
    std::vector<Digest> digests;
    for (const QString &name : algorithms) {
        if (const nettle_hash *hash = nettleHash(name)) {
            digests.push_back({name, hash, std::vector<char>(hash->context_size)});
            hash->init(digests.back().context.data());
        }
    }
    const HashedRead read = hashDescriptor(fd, [&](const char *data, qint64 n) {
        for (Digest &d : digests)
            d.hash->update(d.context.data(), size_t(n), reinterpret_cast<const uint8_t *>(data));
        return !step || step(n);
    });
    ::close(fd);
    result.bytes = read.size;
    result.error = read.error;
    if (!read.complete)
        return result;
    // hashDescriptor() supplies this hash in any case; it is handed on only when asked for.
    if (algorithms.contains(QStringLiteral("sha256")))
        result.digests.insert(QStringLiteral("sha256"), read.sha256);
    for (Digest &d : digests) {
        // The size comes from the hash: 64 bytes for sha512 become 128 lower-case hex digits.
        QByteArray out(int(d.hash->digest_size), Qt::Uninitialized);
        d.hash->digest(d.context.data(), size_t(out.size()), reinterpret_cast<uint8_t *>(out.data()));
        result.digests.insert(d.name, QString::fromLatin1(out.toHex()));
    }
    return result;
}

} // namespace recording
