#pragma once

#include <QString>

namespace recording {

// How a running shift is known. From before its capture starts until the
// last of its recordings (the shift's own and every answer) has been saved,
// the station holds a write lock on the shift's journal: an open file
// description lock (F_OFD_SETLK) on the whole file, on the descriptor the
// journal was created with. Whoever asks about the journal file itself
// finds it, whatever path, link, working folder or HOME led there, and the
// kernel lets go of it however the station ends. Unlike a classic record
// lock it is not dropped when the station closes some other descriptor of
// the journal (every appended record opens and closes one).
class JournalHold
{
public:
    // Locks the journal open at `fd`; the descriptor is duplicated, close-
    // on-exec, so no program the station starts keeps the lock alive.
    explicit JournalHold(int fd);
    ~JournalHold();
    JournalHold(const JournalHold &) = delete;
    JournalHold &operator=(const JournalHold &) = delete;

    bool held() const { return m_fd >= 0; }
    // errno of the failure when not held.
    int error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

enum class JournalLock {
    Held,   // a station records this shift now
    Free,   // the journal is there and nobody holds its lock
    Unknown // no journal to ask about, or the file system cannot tell
};

// Whether a station holds the lock on the journal at `path`. The kernel is
// asked (F_OFD_GETLK), no lock is taken, so that asking never gets in the way
// of a station taking it. A link at the journal's own name is not followed,
// as no reader of the journal follows one; links on the way to it are.
JournalLock journalLock(const QString &path);

} // namespace recording
