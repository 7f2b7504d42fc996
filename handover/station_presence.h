#pragma once

#include <QString>

namespace recording {

// True when a station is running on the recordings folder `folder`: the
// station keeps an flock on its user's home folder (or, where that takes
// none, on ".vorarezididez.lock" in it) for as long as it runs, and the
// recordings folder lies below that home. The kernel's table of locks is
// read, not a lock taken: a test lock could make a station starting at that
// moment believe another one runs.
bool stationRunning(const QString &folder);

} // namespace recording
