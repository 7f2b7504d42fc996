#include "handover/medium_title.h"

#include "handover/size_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace recording {

namespace {

QByteArray sysfsValue(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// The block device's folder in sysfs, "/sys/class/block/sdb1"; empty for a
// file system that names no device.
QString blockFolder(const QString &source)
{
    if (!source.startsWith(QStringLiteral("/dev/")))
        return {};
    const QString device = QFileInfo(source).canonicalFilePath(); // by-uuid links resolved
    const QString folder = QStringLiteral("/sys/class/block/") + QFileInfo(device).fileName();
    return QFileInfo::exists(folder) ? folder : QString();
}

// A device on USB or one the kernel calls removable (the whole disk's
// flag: a partition has none).
bool removableFolder(const QString &folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    const QString disk = QFileInfo(real).dir().absolutePath();
    return sysfsValue(folder + QStringLiteral("/removable")) == "1" ||
           sysfsValue(disk + QStringLiteral("/removable")) == "1" ||
           real.contains(QStringLiteral("/usb"));
}

QString kindOf(const QString &folder)
{
    return removableFolder(folder) ? QStringLiteral("флешка") : QStringLiteral("диск");
}

} // namespace

QString mediumTitle(const MountEntry &mount)
{
    QStringList parts;
    const QString folder = blockFolder(mount.source);
    parts << (folder.isEmpty() ? QStringLiteral("диск") : kindOf(folder));
    const qint64 sectors =
        folder.isEmpty() ? -1 : sysfsValue(folder + QStringLiteral("/size")).toLongLong();
    if (sectors > 0)
        parts << sizeText(sectors * 512); // sysfs counts 512-byte sectors
    const QString label =
        mount.mountPoint == QStringLiteral("/") ? QStringLiteral("/") : QFileInfo(mount.mountPoint).fileName();
    return label + QStringLiteral(" — ") + parts.join(QStringLiteral(", "));
}

bool onRemovableDevice(const MountEntry &mount)
{
    const QString folder = blockFolder(mount.source);
    return !folder.isEmpty() && removableFolder(folder);
}

} // namespace recording
