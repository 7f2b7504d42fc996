#pragma once

#include <QString>

class QWidget;

// One station per user: a second window would record from the same
// microphone into the same folders, and its stops and checks would meet the
// first one's captures. The lock is an flock on a file in the user's runtime
// folder, so the kernel lets go of it however the station ends, also on a
// crash or a kill. No program the station starts inherits it.
class StationLock
{
public:
    StationLock() = default;
    ~StationLock();
    StationLock(const StationLock &) = delete;
    StationLock &operator=(const StationLock &) = delete;

    // The lock file: $XDG_RUNTIME_DIR/vorarezididez.lock, or one in the
    // user's state folder where there is no runtime folder.
    static QString path();

    // Takes the lock; false when another station of this user holds it.
    // A lock that cannot be taken for another reason (an unwritable folder)
    // does not keep the station from starting.
    bool acquire();

    // acquire(), telling the operator when another station is open; `parent`
    // for the message box. False when this station must not start.
    bool claim(QWidget *parent = nullptr);

private:
    int m_fd = -1;
};
