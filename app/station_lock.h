#pragma once

#include <QString>

class QWidget;

// One station per user: a second window would record from the same
// microphone into the same folders, and its recovery of leftovers would end
// the first one's live captures.
//
// The lock is an flock on the user's home folder as the password database
// names it. Nothing in the environment changes which folder that is (a
// second copy started through su or sudo, or without XDG_RUNTIME_DIR, finds
// the same one), no file has to exist for it, so deleting one undoes
// nothing, and the kernel lets go of it however the station ends, also on a
// crash or a kill. Only where the home folder takes no lock (some network
// file systems) is a lock file inside it used instead. No program the
// station starts inherits it.
class StationLock
{
public:
    enum class State {
        Taken,      // this station holds the lock
        Held,       // another station of this user holds it
        Unavailable // it could not be taken nor tested (see error())
    };

    StationLock() = default;
    ~StationLock();
    StationLock(const StationLock &) = delete;
    StationLock &operator=(const StationLock &) = delete;

    // The folder that is locked: the user's home from the password database.
    static QString folder();

    State acquire();
    State state() const { return m_state; }
    // errno of the failure when Unavailable.
    int error() const { return m_error; }

    // acquire(), telling the operator what it means: another station open
    // (false: this one must not start), or a lock that cannot be taken (the
    // station starts, but must not treat any capture as left over). True
    // when this station may start.
    bool claim(QWidget *parent = nullptr);

private:
    int m_fd = -1;
    int m_error = 0;
    State m_state = State::Unavailable;
};
