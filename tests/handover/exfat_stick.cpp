/*
 * Formats an exFAT image with the system's own tools, binds it to a loop device and mounts it
 * through exfat-fuse, and cuts such a mount off through the kernel's FUSE control files. The
 * disk's constructor formats once and then calls attach(), which can be called again after
 * detach() because the image file stays. The device name and the mounted flag are what the two
 * share, so detach() undoes only the steps that succeeded. StickPuller needs the stick mounted
 * first, since it finds the abort file from the mounted folder's device number.
 */
#include "handover/exfat_stick.h"

#include "handover/program_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

QString systemTool(const QString &name)
{
    // Given a list of folders, Qt searches these and not PATH, so the sbin tools are found even
    // when the user's PATH leaves them out.
    return QStandardPaths::findExecutable(name,
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                           QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

QString exfatUnavailable(bool canMount)
{
    if (!canMount)
        return QStringLiteral("Needs root and a mount namespace of its own to mount an exFAT "
                              "image.");
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")) ||
        !QFileInfo::exists(QStringLiteral("/dev/loop-control")))
        return QStringLiteral("Needs FUSE (/dev/fuse) and loop devices (/dev/loop-control) for "
                              "the exFAT image.");
    for (const char *name : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "sha256sum"})
        if (systemTool(QString::fromLatin1(name)).isEmpty())
            return QStringLiteral("Needs %1 (exfatprogs, exfat-fuse, util-linux, coreutils).")
                .arg(QString::fromLatin1(name));
    // Loop devices or FUSE may be there and still refused (a container).
    QTemporaryDir probe;
    // Declared after its folder so that it is destroyed first: the stick must be unmounted before
    // QTemporaryDir removes the files under it.
    ExfatDisk stick(probe.path(), 8);
    if (!stick.ok())
        return QStringLiteral("Cannot attach and mount an exFAT image here: ") + stick.failure();
    return {};
}

ExfatDisk::ExfatDisk(const QString &folder, int megabytes)
    : m_image(folder + QStringLiteral("/stick.img")), m_mount(folder + QStringLiteral("/stick"))
{
    QFile image(m_image);
    // Widened to 64 bits before the shift, as 2048 MB would overflow an int; 8 gives 8388608
    // bytes.
    m_ok = image.open(QIODevice::WriteOnly) && image.resize(qint64(megabytes) << 20);
    image.close();
    const bool made = m_ok && QDir().mkpath(m_mount) &&
                      runProgram(systemTool(QStringLiteral("mkfs.exfat")), {m_image}).status == 0;
    if (!made)
        m_failure = QStringLiteral("the image could not be made with mkfs.exfat");
    m_ok = made && attach();
}

bool ExfatDisk::attach(const QString &notOn)
{
    const QString losetup = systemTool(QStringLiteral("losetup"));
    const QStringList onAFreeDevice{QStringLiteral("-f"), QStringLiteral("--show"), m_image};
    ProgramRun loop = runProgram(losetup, onAFreeDevice);
    // If /dev/loop3 was pulled and is the first free device again, the second losetup cannot get
    // it while it is attached here.
    if (loop.status == 0 && !notOn.isEmpty() && loop.out.trimmed() == notOn) {
        // Held while the next free one is taken, then let go.
        ProgramRun other = runProgram(losetup, onAFreeDevice);
        runProgram(losetup, {QStringLiteral("-d"), notOn});
        loop = other;
    }
    // Kept even when the mount below fails, so that detach() can still free the loop device.
    m_device = loop.out.trimmed();
    if (loop.status != 0 || m_device.isEmpty()) {
        m_failure = QStringLiteral("losetup: ") + loop.err.trimmed();
        return false;
    }
    const ProgramRun mount =
        runProgram(systemTool(QStringLiteral("mount.exfat-fuse")), {m_device, m_mount});
    m_mounted = mount.status == 0;
    if (!m_mounted)
        m_failure = QStringLiteral("mount.exfat-fuse: ") + mount.err.trimmed();
    return m_mounted;
}

void ExfatDisk::detach()
{
    // A file left open by a failed check keeps the stick busy: then it
    // goes lazily, and exfat-fuse ends once the file is closed.
    if (m_mounted && ::umount2(QFile::encodeName(m_mount).constData(), 0) != 0) {
        qWarning("umount %s: %s", qPrintable(m_mount), strerror(errno));
        ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    }
    m_mounted = false;
    if (!m_device.isEmpty())
        runProgram(systemTool(QStringLiteral("losetup")), {QStringLiteral("-d"), m_device});
    // Makes a second detach() do nothing, which matters because the destructor calls it again
    // after a test has.
    m_device.clear();
}

StickPuller::StickPuller(const QString &mountPoint)
{
    const QByteArray control = "/sys/fs/fuse/connections";
    // An empty folder is taken to mean that fusectl is not mounted there yet.
    if (!QFileInfo::exists(QString::fromLatin1(control + "/..")) ||
        (QDir(QString::fromLatin1(control)).isEmpty() &&
         ::mount("fusectl", control.constData(), "fusectl", 0, nullptr) != 0)) {
        m_unavailable = QStringLiteral("Needs the FUSE control file system (fusectl) to cut a "
                                       "mount off.");
        m_noControl = true;
        return;
    }
    // The stick's connection is named after its superblock's device number,
    // in the kernel's own encoding (major << 20 | minor).
    struct stat st {
    };
    if (::stat(QFile::encodeName(mountPoint).constData(), &st) != 0) {
        m_unavailable = QStringLiteral("The stick is not mounted: ") + mountPoint;
        return;
    }
    // A mount with device 0:52 gives 52, hence connections/52/abort.
    const quint64 device = (quint64(major(st.st_dev)) << 20) | minor(st.st_dev);
    m_abort = QStringLiteral("%1/%2/abort").arg(QString::fromLatin1(control)).arg(device);
    // stat() also succeeds on a plain folder with nothing mounted on it; the missing abort file
    // tells that case apart.
    if (!QFileInfo::exists(m_abort))
        m_unavailable = QStringLiteral("No FUSE connection to abort: ") + m_abort;
}

bool StickPuller::pull() const
{
    QFile f(m_abort);
    // QFile buffers the byte, so it reaches the kernel when f closes on return.
    return m_unavailable.isEmpty() && f.open(QIODevice::WriteOnly) && f.write("1") == 1;
}

} // namespace testsupport
