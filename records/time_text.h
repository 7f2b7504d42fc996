#pragma once

#include <QString>
#include <QTime>

namespace recording {

// Elapsed seconds as "HH:MM:SS" (the shift clock).
QString hoursMinutesSeconds(int seconds);
// Seconds as "MM:SS" (the answer countdown and duration).
QString minutesSeconds(int seconds);
// A clock time as the labels and the report show it: "HH:MM:SS".
QString clockText(const QTime &time);

} // namespace recording
