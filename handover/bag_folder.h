#pragma once

#include <QString>

namespace recording {

// The folder of one copy on the target, held by one export at a time.
// The lock is an flock on the folder itself, which the kernel keeps also
// for FUSE sticks and lets go of however the export ends. Whoever holds it
// looks at what is inside: an empty folder, or one with the unfinished
// note or the sheet's draft, is a copy of ours that an export left (a crash
// between making the folder and writing the note leaves it empty) and is
// emptied for the new one; any other folder with bagit.txt is a finished
// copy; anything else is not ours.
class BagFolder
{
public:
    enum class State { Ready, Busy, Finished, Foreign, NotAFolder, Failed };

    BagFolder() = default;
    ~BagFolder();
    BagFolder(const BagFolder &) = delete;
    BagFolder &operator=(const BagFolder &) = delete;

    // Makes or takes the folder `path` and, when it is Ready, leaves it
    // empty and locked.
    State claim(const QString &path);
    // Empties a claimed folder, also a finished copy in it.
    bool empty();
    // Lets go of the folder and its lock.
    void release();
    int error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace recording
