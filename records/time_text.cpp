/*
 * Turns second counts and clock times into fixed-layout text, padding through one shared helper.
 */
#include "records/time_text.h"

namespace recording {

namespace {
QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}
} // namespace

QString hoursMinutesSeconds(int seconds)
{
    // Hours never wrap: 3725 gives 01:02:05, 360000 gives 100:00:00.
    return twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60) +
           QLatin1Char(':') + twoDigits(seconds % 60);
}

QString minutesSeconds(int seconds)
{
    // Minutes run past 59: 2700 gives 45:00.
    return twoDigits(seconds / 60) + QLatin1Char(':') + twoDigits(seconds % 60);
}

QString clockText(const QTime &time)
{
    // An invalid time gives an empty string.
    return time.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace recording
