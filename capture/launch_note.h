#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace recording {

// Every program the station starts is written down as it starts, in a note
// of the account's state folder ("launched", beside the capture mark): the
// boot it runs in, its pid and its start time, which together name one
// process of one boot and no other. Recovery after a crash takes a process
// of this user's whose identity the note holds for the station's own, as it
// does one that carries the mark: a mark deleted or spoilt after the crash
// no longer leaves the old captures recording the room. The note proves
// nothing the mark does not (both are this user's files); it is a second
// record that a lost secret cannot take away.

// The start time in a /proc/PID/stat line (field 22, in clock ticks since
// boot), and the state letter into `state` when given; false when the line
// is not one.
bool startTimeFromStat(const QByteArray &statLine, unsigned long long *startTime,
                       char *state = nullptr);

// Writes the process `pid`, started just now and held by the caller, into
// the note; the line is put on the disk afterwards, on a thread of its own
// (why that is soon enough: launch_note.cpp). False when it could not be
// written (no state folder, a full disk): the program then runs with the
// mark alone.
bool noteLaunch(pid_t pid);

// True when the note holds the process `pid` of this boot started at
// `startTime`.
bool launchNoted(pid_t pid, unsigned long long startTime);

// Rewrites the note with only the processes in it that still run: called
// once recovery has ended what an earlier run left, so the note holds this
// run's launches and no more.
void forgetEndedLaunches();

// The note's path, empty when the account has no state folder.
QString launchNotePath();

} // namespace recording
