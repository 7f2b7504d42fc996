#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace handover {

// A drive the desktop mounted, as the target list names it.
struct Drive {
    QString mountPoint;
    // "ЗАПИСИ — флешка, 512 МБ, свободно 490 МБ": the label (the desktop
    // names the mount point after it), the kind, the size of the device
    // and the room on it, in the units of the file manager
    // (recording::sizeText).
    QString title;
};

// The writable drives mounted under /media, /run/media or /mnt. The kind
// and the size come from sysfs and the kernel's mount table, never from the
// stick; only the free room needs the stick's file system, and a stick
// whose driver does not answer within a fraction of a second is listed
// without it.
QVector<Drive> removableDrives();

// Only their mount points, from the mount table alone: cheap enough to be
// looked at every few seconds for a stick put in or taken out.
QStringList removableMountPoints();

} // namespace handover
