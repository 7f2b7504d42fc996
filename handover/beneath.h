#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <sys/types.h>

namespace recording {

// A bag is read as its receiver would hand it over: anything may be in it,
// also links that lead out of it. Its files are therefore opened below the
// bag's folder without following a link at any step of the path, not only
// at its last one.

// True when `relative` is a path that stays inside its folder: not empty,
// not absolute, no empty, "." or ".." component.
bool staysInside(const QString &relative);

// Opens `relative` below the folder open as `dirFd`, following no link on
// the way (openat2 with RESOLVE_NO_SYMLINKS; on kernels before 5.6, which
// lack it, a walk with O_NOFOLLOW at every step). -1 and errno on failure:
// ELOOP where a component is a link.
int openBeneath(int dirFd, const QString &relative, int flags, mode_t mode = 0);

struct FoundFile {
    QString path; // relative to the folder walked, with '/'
    qint64 size = 0;
    bool regular = true; // false: a link, a device or another odd entry
};
// Every entry below `relative` (a folder under `dirFd`), folders walked
// into without following a link. Entries that are neither a file nor a
// folder are listed with `regular` false. False (errno set) when the
// folder itself cannot be opened.
bool listBeneath(int dirFd, const QString &relative, QVector<FoundFile> *found);

// The names in the folder open as `dirFd`, without "." and "..".
QStringList namesIn(int dirFd);

} // namespace recording
