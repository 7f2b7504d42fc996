#pragma once

#include <QString>

namespace recording {

// What the outside programs say on their standard error (ffmpeg's and
// lame's start-up lines, their complaints when a device or a file fails)
// goes to one log in the user's state folder, where an administrator finds
// it: $XDG_STATE_HOME/vorarezididez/tools.log, or
// ~/.local/state/vorarezididez/tools.log. Never to a pipe: a reader that goes
// away would kill a recorder with SIGPIPE, and nobody reads it anyway.

// Past this size the log is moved aside to "tools.log.1" (replacing the
// older one) before the next program is started, so the two files together
// hold at most this much plus what one program writes in one run.
constexpr qint64 toolLogCap = 1000000;

QString toolLogPath();

// Opens the log for appending (close-on-exec), moving it aside first when it
// has grown past the cap and creating its folder when needed. Returns the
// descriptor, or -1 when the log cannot be written.
int openToolLog();

// True when a program wrote "No space left on device" into the log since
// `sinceMs` (milliseconds since the epoch): a recorder that died of a full
// disk says so there.
bool toolLogSaysDiskFull(qint64 sinceMs);

} // namespace recording
