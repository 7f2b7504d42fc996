#pragma once

#include <QString>

#include <functional>

class ExampleApp;

// Everything main() does once the application object exists: the lock, the
// ending signals, the window, the event loop. `marker` is the platform
// marker the window checks. `ready` (for tests) is called once the window is
// shown, before the event loop runs. Returns the program's exit status.
//
// However the program then ends, the running recordings are finished and
// the running answer's report line is written: on a close by the operator
// (the window's own stops), on SIGTERM, SIGINT or SIGHUP (the window's
// end_on_signal), and when exit() or a fatal error comes from inside a
// library, as with a lost display (end_at_exit, from an exit handler and the
// message handler). A signal that comes while a start-up box is open closes
// the box, and the station ends as soon as its window exists.
int runStation(const QString &marker, const std::function<void(ExampleApp &)> &ready = {});
