#pragma once

#include <QString>

namespace recording {

// The test for journals written by stations older than the lock on the
// journal: true when a station runs on the recordings folder `folder`. Such
// a station keeps an flock on its user's home folder (or, where that takes
// none, on ".vorarezididez.lock" in it) for as long as it runs, and the
// recordings folder lies below that home, by the path given or by the real
// one. The kernel's table of locks is read, not a lock taken: a test lock
// could make a station starting at that moment believe another one runs.
bool stationRunning(const QString &folder);

} // namespace recording
