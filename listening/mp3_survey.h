#pragma once

#include <QString>
#include <QVector>

namespace recording {

// A stretch of a recording that holds no sound, in seconds from its start
// (the silence watch names a running recording's by the clock instead).
struct QuietStretch {
    double from = 0;
    double to = 0;
};

// What a whole MP3 holds, decoded from end to end with libmpg123.
struct Mp3Survey {
    bool readable = false;  // the file could be opened
    bool decodable = false; // it holds MPEG audio frames
    qint64 size = 0;
    double seconds = 0; // decoded length, encoder delay and padding left out
    // Stretches at least silenceAlarmSeconds long in which every frame is
    // below silenceBelowDb: the input was dead, not a speaker pausing.
    QVector<QuietStretch> silences;
};

// Decodes all of `path`. About 0.9 ms of CPU per second of sound: a whole
// answer takes about a second, so this never runs on a window's thread.
Mp3Survey surveyMp3(const QString &path);

// "MM:SS" (or "H:MM:SS" from an hour on) for a count of seconds.
QString clockSpan(double seconds);

} // namespace recording
