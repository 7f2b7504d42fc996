#pragma once

#include <QByteArray>
#include <QString>

namespace recording {

// Every program the station starts carries one entry in its environment,
// "VORAREZIDIDEZ_CAPTURE=<mark>", where the mark is a random token of this
// user's, kept readable by the user alone. Recovery after a crash ends only
// processes that carry it: a user's own ffmpeg, arecord or lame, writing
// wherever it likes, lacks it and is never touched. Neither the name of a
// program nor its arguments prove that the station started it.
//
// The token lives in the user's state folder below the home folder that the
// password database names, not the one in HOME: a station started through
// su or sudo, or with another HOME, still knows the captures of this user.

// The name of the environment entry, without "=".
extern const char *const markVariable;

// The folder that keeps the token: ~/.local/state/vorarezididez of the
// user's home from the password database.
QString markFolder();

// The token, made on first use (0600, never through a link); read once per
// process. A token found open to others is kept and closed to them. Empty when it can be neither read nor made: the programs then
// start unmarked and recovery finds none of them.
QByteArray stationMark();

// Closes the token's file to other users when someone has opened it to
// them, and says whether it had to. The token itself is kept, never made
// anew for it: the captures of an earlier run carry it, and recovery must
// still know them. Recovery calls it first, so the operator hears of it.
bool closeStationMarkToOthers();

// True when the process whose /proc folder is open as `procDirFd` carries
// this user's mark in its environment.
bool carriesStationMark(int procDirFd);

} // namespace recording
