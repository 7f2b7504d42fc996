#pragma once

#include <QString>
#include <QVector>

#include <sys/types.h>

namespace recording {

// One line of /proc/self/mountinfo. Reading that file touches no mounted
// file system, so it never waits on a stick whose driver hangs, as a
// statfs of every mount would.
struct MountEntry {
    dev_t device = 0; // the st_dev of files on it
    QString mountPoint;
    QString fileSystem; // "vfat", "exfat", "fuseblk", "fuse.exfat", …
    QString source;     // "/dev/sdb1", or whatever the file system was given
    bool readOnly = false;
    bool fuse() const;
};

QVector<MountEntry> mountTable();

// The mount that `path` lies on: the entry with its device whose mount
// point is the longest prefix of the path. Empty mountPoint when unknown.
MountEntry mountOf(const QString &path);

} // namespace recording
