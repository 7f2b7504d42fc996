#pragma once

#include "listening/source_watch.h"

#include <QDateTime>
#include <QList>

#include <sys/types.h>

namespace recording {

// What can be wrong with the input of a running capture, worst first.
enum class InputFault {
    None,
    ServerGone, // the sound server stopped answering
    Gone,       // the source it recorded from is no longer there
    Moved,      // its stream now records from another source
    Muted,      // the source's sound is switched off
    Quiet,      // the source's volume is under quietVolumePercent
    Unplugged,  // the source's jack has nothing plugged in
};

// A stretch of a recording during which its input was at fault, by the
// local clock, as the operator finds it again in the recording's file name
// and the report.
struct InputStretch {
    InputFault fault = InputFault::None;
    QDateTime from;
    QDateTime to;
};

// Looks after the input of one running capture: remembers the source it
// first recorded from, and on every change the watch reports says whether a
// new fault has begun. Ended faults are kept as stretches, for the box at the
// end of the recording.
class InputGuard
{
public:
    void start(pid_t capture);
    void stop();
    bool active() const { return m_active; }

    // Looks at what the watch knows now. True once when a fault begins
    // (also when one fault gives way to another); the fault and both
    // sources are then in fault(), expected() and current().
    bool update(const SourceWatch &watch);

    InputFault fault() const { return m_fault; }
    // The source the capture recorded from when it started.
    const InputSource &expected() const { return m_expected; }
    // The source it records from now; no name when it records from none.
    const InputSource &current() const { return m_current; }
    bool seen() const { return m_seen; }
    // When the present fault began.
    QDateTime faultSince() const { return m_faultSince; }

    // Every stretch at fault so far, the running one up to now.
    QList<InputStretch> stretches() const;

private:
    InputFault judge(const SourceWatch &watch);

    pid_t m_capture = 0;
    bool m_active = false;
    bool m_seen = false;
    bool m_serverSeen = false;
    InputSource m_expected;
    InputSource m_current;
    InputFault m_fault = InputFault::None;
    QDateTime m_faultSince;
    QList<InputStretch> m_stretches;
};

} // namespace recording
