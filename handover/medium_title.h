#pragma once

#include "handover/mount_table.h"

#include <QString>

namespace recording {

// A medium as people name it: "ЗАПИСИ — флешка, 512 МБ". The label (the
// desktop names the mount point after it), the kind and the size of the
// device, from sysfs and the mount table, never from the stick itself, so
// that a stick whose driver hangs is named as quickly as any other. The
// device's node ("/dev/sdb1", "/dev/loop0") means nothing on paper at the
// receiving end and is left out.
QString mediumTitle(const MountEntry &mount);

// True for a device on USB or one the kernel calls removable: a stick.
bool onRemovableDevice(const MountEntry &mount);

} // namespace recording
