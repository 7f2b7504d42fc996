#pragma once

// A memory stick as the hand-over meets one: an exFAT image made by
// mkfs.exfat, attached to a loop device and mounted by exfat-fuse in the
// test's own mount namespace, and pulled out as the file system sees it.

#include <QString>

namespace testsupport {

// A system program by name, also from the sbin folders; empty when missing.
QString systemTool(const QString &name);

// Why exFAT images cannot be mounted here (not root in a namespace of its
// own, no FUSE or loop devices, a tool missing, a container refusing
// them); empty when they can. `canMount` is what
// enterPrivateMountNamespace() gave.
QString exfatUnavailable(bool canMount);

// An exFAT image of `megabytes`, attached and mounted while the object lives.
class ExfatDisk
{
public:
    ExfatDisk(const QString &folder, int megabytes);
    ~ExfatDisk() { detach(); }
    ExfatDisk(const ExfatDisk &) = delete;
    ExfatDisk &operator=(const ExfatDisk &) = delete;
    bool ok() const { return m_ok; }
    // What stopped the image from being attached or mounted.
    QString failure() const { return m_failure; }
    QString mountPoint() const { return m_mount; }
    QString image() const { return m_image; }
    QString device() const { return m_device; }

    // Attaches and mounts the image, on any loop device but `notOn`: a
    // stick put in again comes back as another device, whatever loop
    // devices other tests take or free meanwhile.
    bool attach(const QString &notOn = QString());
    // Unmounts (exfat-fuse writes everything out first) and lets go of the
    // loop device, so the image can be changed underneath.
    void detach();

private:
    QString m_image, m_mount, m_device, m_failure;
    bool m_ok = false;
    bool m_mounted = false;
};

// Pulling the stick, as the file system sees it: the FUSE connection of
// the mount is aborted, and every further call on it fails.
class StickPuller
{
public:
    explicit StickPuller(const QString &mountPoint);
    // True when the kernel offers no FUSE control file system (fusectl):
    // then no stick can be pulled here.
    bool noControl() const { return m_noControl; }
    // Empty when the stick can be pulled; else why not.
    QString unavailable() const { return m_unavailable; }
    bool pull() const;

private:
    QString m_abort, m_unavailable;
    bool m_noControl = false;
};

} // namespace testsupport
