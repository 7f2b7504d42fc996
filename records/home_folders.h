#pragma once

#include <QString>

namespace recording {

// Which home each of the station's places follows. Two rules, on purpose:
//
// - What the operator works with follows the session: $HOME (the password
//   database's home only where HOME is unset). The recordings (~/Музыка/
//   ТАЛВО), the sound test's file, and the station's state that speaks of
//   them: the tools' log and the recovery note, in $XDG_STATE_HOME (else
//   ~/.local/state) under "vorarezididez". Whoever points HOME elsewhere
//   moves them all together, and a recovery note names recordings of the
//   home it lies in.
// - What keeps one station per user follows the password database, which no
//   environment variable changes: the single-station lock (taken on the home
//   folder itself) and the mark that tells the station's own captures (its
//   token in <home>/.local/state/vorarezididez). A station started with
//   another HOME must neither dodge the lock nor make a mark of its own:
//   it would then end, or fail to know, another station's captures.
//
// In the usual session HOME is the password database's home and
// XDG_STATE_HOME is unset: both state folders are then one and the same.

// The session's home: $HOME, else the password database's; empty when
// neither names one.
QString homeFolder();
// The station's state folder by the XDG rules:
// $XDG_STATE_HOME/vorarezididez (when absolute), else
// homeFolder()/.local/state/vorarezididez.
QString sessionStateFolder();

// The user's home as the password database has it; empty when it has none.
QString accountHome();
// accountHome()/.local/state/vorarezididez; empty without accountHome().
QString accountStateFolder();

} // namespace recording
