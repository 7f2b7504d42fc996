#pragma once

#include <QString>

namespace recording {

// A file the station has just created itself, still open for writing. The
// descriptor is closed when the object goes, unless it was handed on with
// release(). Move-only: one owner per descriptor.
class CreatedFile
{
public:
    CreatedFile() = default;
    CreatedFile(const QString &path, int fd, int error) : m_path(path), m_fd(fd), m_error(error) {}
    CreatedFile(CreatedFile &&other) noexcept;
    CreatedFile &operator=(CreatedFile &&other) noexcept;
    CreatedFile(const CreatedFile &) = delete;
    CreatedFile &operator=(const CreatedFile &) = delete;
    ~CreatedFile();

    bool ok() const { return m_fd >= 0; }
    // Where the file was made; empty when nothing was.
    QString path() const { return m_path; }
    int fd() const { return m_fd; }
    // errno of the failure, 0 when the file was made.
    int error() const { return m_error; }

    // Hands the descriptor to the caller, who closes it from then on.
    int release();
    void close();
    // Closes the file and removes it again, but only while the name still
    // leads to the very file this object created.
    void discard();

private:
    QString m_path;
    int m_fd = -1;
    int m_error = 0;
};

// Opens a folder for the *at() calls below without following a link at
// its last component: a planted link is not a folder of the station's.
// The one exception is a link that the user or root made (the link and the
// folder holding it theirs, and the folder it leads to theirs and not
// writable by others), as an administrator puts the recordings folder on a
// bigger disk. -1 with errno set when `path` is no such folder.
int openFolder(const QString &path);

// Makes the folder `name` inside `folderFd` (one level) unless it exists,
// then opens it as openFolder does. -1 with errno set when a link or a
// file takes the name, or it cannot be made.
int makeAndOpenFolderAt(int folderFd, const QString &name);

// Creates `name` in the open folder, never through a link and never over
// anything that is there already (O_EXCL, O_NOFOLLOW): a file, a folder or
// a link at the name, whether it leads anywhere or not, fails with EEXIST.
// `folderPath` only names the result.
CreatedFile createNewIn(int folderFd, const QString &folderPath, const QString &name);

// As createNewIn, but when the name is taken the next free
// "<base>-N<ext>" (N from 2) is made instead.
CreatedFile createFileIn(int folderFd, const QString &folderPath, const QString &name);

// Taken means anything at all at the name, a dangling link included.
bool nameTakenIn(int folderFd, const QString &name);

// `name` with "-N" before its extension ("a.mp3" → "a-2.mp3"), or at its
// end when it has none.
QString numberedName(const QString &name, int n);

} // namespace recording
