#include "handover_app/drive_list.h"

#include "handover/mount_table.h"
#include "handover/size_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <future>
#include <memory>
#include <sys/statvfs.h>
#include <thread>

namespace handover {

namespace {

constexpr int kFreeRoomWaitMs = 300;

bool removableMount(const recording::MountEntry &m)
{
    const QString root = m.mountPoint;
    return !m.readOnly && (root.startsWith(QStringLiteral("/media/")) ||
                           root.startsWith(QStringLiteral("/run/media/")) ||
                           root.startsWith(QStringLiteral("/mnt/")));
}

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

// "флешка" for a device on USB or one the kernel calls removable (the
// whole disk's flag, a partition has none); "диск" otherwise.
QString kindOf(const QString &folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    const QString disk = QFileInfo(real).dir().absolutePath();
    const bool removable = sysfsValue(folder + QStringLiteral("/removable")) == "1" ||
                           sysfsValue(disk + QStringLiteral("/removable")) == "1";
    return removable || real.contains(QStringLiteral("/usb")) ? QStringLiteral("флешка")
                                                              : QStringLiteral("диск");
}

// The room left on the drive, or -1 when its file system does not answer
// in time: the look runs on a thread of its own, which a hung driver keeps.
qint64 freeRoom(const QString &mountPoint)
{
    auto answer = std::make_shared<std::promise<qint64>>();
    std::future<qint64> room = answer->get_future();
    std::thread([answer, path = QFile::encodeName(mountPoint)] {
        struct statvfs s {};
        answer->set_value(::statvfs(path.constData(), &s) == 0
                              ? qint64(s.f_bavail) * qint64(s.f_frsize)
                              : qint64(-1));
    }).detach();
    if (room.wait_for(std::chrono::milliseconds(kFreeRoomWaitMs)) != std::future_status::ready)
        return -1;
    return room.get();
}

QString driveTitle(const recording::MountEntry &m)
{
    QStringList parts;
    const QString folder = blockFolder(m.source);
    parts << (folder.isEmpty() ? QStringLiteral("диск") : kindOf(folder));
    const qint64 sectors =
        folder.isEmpty() ? -1 : sysfsValue(folder + QStringLiteral("/size")).toLongLong();
    if (sectors > 0)
        parts << recording::sizeText(sectors * 512); // sysfs counts 512-byte sectors
    const qint64 room = freeRoom(m.mountPoint);
    parts << (room >= 0 ? QStringLiteral("свободно ") + recording::sizeText(room)
                        : QStringLiteral("не отвечает"));
    return QFileInfo(m.mountPoint).fileName() + QStringLiteral(" — ") +
           parts.join(QStringLiteral(", "));
}

} // namespace

QStringList removableMountPoints()
{
    QStringList roots;
    for (const recording::MountEntry &m : recording::mountTable())
        if (removableMount(m))
            roots << m.mountPoint;
    return roots;
}

QVector<Drive> removableDrives()
{
    QVector<Drive> drives;
    for (const recording::MountEntry &m : recording::mountTable())
        if (removableMount(m))
            drives << Drive{m.mountPoint, driveTitle(m)};
    return drives;
}

} // namespace handover
