#pragma once

// Small disks for tests that need a full or a read-only one: mounted in a
// mount namespace of the test's own, so the machine never sees them.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

// Call first thing in main, before Qt starts any thread. True when the test
// runs as root in a mount namespace of its own and may mount.
inline bool enterPrivateMountNamespace()
{
    return geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A small file system mounted for one test, gone however the test ends.
class Tmpfs
{
public:
    Tmpfs(const QString &where, const QByteArray &options)
        : m_where(QFile::encodeName(where)),
          m_mounted(::mount("tmpfs", m_where.constData(), "tmpfs", 0, options.constData()) == 0)
    {
    }
    ~Tmpfs() { unmount(); }
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;
    bool mounted() const { return m_mounted; }
    // Changes the options of the mounted disk, e.g. a larger size.
    bool remount(const QByteArray &options)
    {
        return ::mount("tmpfs", m_where.constData(), "tmpfs", MS_REMOUNT, options.constData()) == 0;
    }
    void unmount()
    {
        if (m_mounted)
            ::umount2(m_where.constData(), MNT_DETACH);
        m_mounted = false;
    }

private:
    QByteArray m_where;
    bool m_mounted;
};

} // namespace testsupport
