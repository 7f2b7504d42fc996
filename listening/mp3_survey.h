#pragma once

#include "listening/loudness_envelope.h"

#include <QString>
#include <QVector>

#include <memory>

namespace recording {

// A stretch of a recording that holds no sound, in seconds from its start
// (the silence watch names a running recording's by the clock instead).
struct QuietStretch {
    double from = 0;
    double to = 0;
};

// What a whole MP3 holds, decoded from end to end with libmpg123.
struct Mp3Survey {
    bool decodable = false; // it holds MPEG audio frames
    double seconds = 0; // decoded length, encoder delay and padding left out
    // Stretches at least silenceAlarmSeconds long in which every frame is
    // below silenceBelowDb: the input was dead, not a speaker pausing.
    QVector<QuietStretch> silences;
    // Its level every 100 ms, from the same decoding.
    LoudnessEnvelope envelope;
};

// Decodes an MP3 handed to it a stretch at a time, in order from its first
// byte: the stretches a read of the whole file gives anyway (see
// readRecordingFacts), so that its hash, its length and its sound come from
// one read. About 0.9 ms of CPU per second of sound: a whole answer takes
// about a second, so this never runs on a window's thread.
class Mp3Surveyor
{
public:
    Mp3Surveyor();
    ~Mp3Surveyor();
    Mp3Surveyor(const Mp3Surveyor &) = delete;
    Mp3Surveyor &operator=(const Mp3Surveyor &) = delete;

    void feed(const char *data, qint64 size);
    // What the bytes fed so far hold.
    Mp3Survey result();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// "MM:SS" (or "H:MM:SS" from an hour on) for a count of seconds.
QString clockSpan(double seconds);

} // namespace recording
