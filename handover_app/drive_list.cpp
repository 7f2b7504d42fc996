/*
 * Finds the writable mounts below the usual places for removable drives and gives each a title for
 * the target list. Both public functions filter the same mount table; only removableDrives() goes
 * on to ask the file systems for their free room, one drive after another. A drive that stays
 * silent costs 300 ms, so three of them hold the caller for about 0.9 s.
 */
#include "handover_app/drive_list.h"

#include "handover/medium_title.h"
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
    // The closing slash matters: a file system mounted on /mnt itself is not listed, one on
    // /mnt/usb is.
    return !m.readOnly && (root.startsWith(QStringLiteral("/media/")) ||
                           root.startsWith(QStringLiteral("/run/media/")) ||
                           root.startsWith(QStringLiteral("/mnt/")));
}

// The room left on the drive, or -1 when its file system does not answer
// in time: the look runs on a thread of its own, which a hung driver keeps.
qint64 freeRoom(const QString &mountPoint)
{
    // Shared with the detached thread, which may set its answer long after this function has given
    // up and returned.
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
    const qint64 room = freeRoom(m.mountPoint);
    // Zero is a real answer, a full drive; only a negative value means that there was none.
    return recording::mediumTitle(m) + QStringLiteral(", ") +
           (room >= 0 ? QStringLiteral("свободно ") + recording::sizeText(room)
                      : QStringLiteral("не отвечает"));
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
