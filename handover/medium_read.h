#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace recording {

// A copy is "verified" only when the bytes compared were read from the
// stick itself. Reading a file back right after writing it would
// otherwise come from memory: from the file's pages, and, under a FUSE
// driver such as exfat-fuse, from the block device's own buffers, which
// dropping the file's pages does not touch.
enum class MediumRead {
    Direct,    // a kernel file system: read past the file's cache (O_DIRECT, or its pages dropped)
    Flushed,   // FUSE: the block device's buffers were dropped before the read (BLKFLSBUF)
    Replugged, // FUSE, no right to drop them, but the stick was put in anew since it was last read
               // here
    Cached,    // FUSE, no right to drop them, same insertion: the bytes may come from memory
};

struct MediumAccess {
    MediumRead how = MediumRead::Cached;
    QString folder;    // what is read
    QString device;    // the block device under a FUSE mount, where known
    QString mountPoint; // of the file system read
    QString title;      // the medium as people name it: "ЗАПИСИ — флешка, 512 МБ"
    QString deviceKey; // identifies this insertion of the device
    int error = 0;     // why the buffers could not be dropped
    QDateTime when;    // when the read began
    bool fromMedium() const { return how != MediumRead::Cached; }
};

// Makes ready to read the files below `folder` from the medium: finds the
// file system it lies on and, under FUSE, drops the block device's buffers.
// Called again before each read-back, as writes fill the buffers anew.
MediumAccess prepareMediumRead(const QString &folder);

// Remembers that `folder` has been read through this insertion of its
// stick without the buffers dropped: a later read of it on the same
// insertion is then not from the medium. Kept in the user's runtime folder,
// which a restart empties with the memory it speaks of.
void rememberReadThroughMemory(const MediumAccess &access);

// How and when the bytes were read, for the sheet and the messages.
QString mediumReadText(const MediumAccess &access);

struct MediumHash {
    QMap<QString, QString> digests; // algorithm ("sha256", "sha512", …) -> lower-case hex
    qint64 bytes = 0;
    int error = 0; // errno when the file could not be read to its end
};

// The hash algorithms a manifest may name that this program computes.
QStringList knownAlgorithms();

// Reads the file `relative` below the folder open as `dirFd`, following no
// link, as `access` says, and hashes it with every one of `algorithms`.
// `step` gets the bytes of each block read; false from it cancels (ECANCELED).
MediumHash hashFromMedium(int dirFd, const QString &relative, const MediumAccess &access,
                          const QStringList &algorithms,
                          const std::function<bool(qint64)> &step = {});

} // namespace recording
