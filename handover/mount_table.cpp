/*
 * Reads the kernel's list of mounts and finds the one a path lies on. mountTable() parses the list
 * afresh at each call and keeps nothing between calls; mountOf() picks from its result by device
 * number and mount point. A list that cannot be opened gives an empty table, and mountOf() then
 * returns an empty entry.
 */
#include "handover/mount_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace recording {

namespace {

// mountinfo writes a blank, a tab, a line break and a backslash in a field
// as a backslash and three octal digits.
QString unescaped(const QByteArray &field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        // Three characters must follow: "\040" is octal 40, that is 32, a blank, and the loop goes
        // on behind all four. A backslash without valid octal digits is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(c);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

} // namespace

bool MountEntry::fuse() const
{
    return fileSystem == QStringLiteral("fuse") || fileSystem.startsWith(QStringLiteral("fuse.")) ||
           fileSystem == QStringLiteral("fuseblk");
}

QVector<MountEntry> mountTable()
{
    QVector<MountEntry> table;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // id parent major:minor root mount-point options [optional…] - type source super-options
        const QList<QByteArray> f = line.split(' ');
        // The number of optional fields varies, so type and source are counted from the lone "-",
        // which has six fixed fields before it.
        const int dash = f.indexOf("-");
        if (f.size() < 6 || dash < 6 || dash + 2 >= f.size())
            continue;
        const QList<QByteArray> numbers = f[2].split(':');
        if (numbers.size() != 2)
            continue;
        MountEntry e;
        e.device = makedev(numbers[0].toUInt(), numbers[1].toUInt());
        e.mountPoint = unescaped(f[4]);
        e.readOnly = f[5].split(',').contains("ro");
        e.fileSystem = unescaped(f[dash + 1]);
        e.source = unescaped(f[dash + 2]);
        table << e;
    }
    return table;
}

MountEntry mountOf(const QString &path)
{
    struct stat st {
    };
    // Mount points are compared as text, so links are resolved first. Unlike reading the table,
    // this and stat() touch the file system itself.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &st) != 0)
        return {};
    MountEntry best;
    for (const MountEntry &e : mountTable()) {
        if (e.device != st.st_dev)
            continue;
        // The closing slash keeps "/media/ab" from matching the mount point "/media/a".
        const QString prefix = e.mountPoint.endsWith(QLatin1Char('/'))
                                   ? e.mountPoint
                                   : e.mountPoint + QLatin1Char('/');
        // With >= the later of two entries on the same mount point wins.
        if ((canonical == e.mountPoint || canonical.startsWith(prefix)) &&
            e.mountPoint.size() >= best.mountPoint.size())
            best = e;
    }
    return best;
}

} // namespace recording
