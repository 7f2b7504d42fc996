/*
 * Measures an MP3 while its bytes are handed over in pieces: feed passes each piece to one
 * libmpg123 handle, and the decoded frames go to State::take, which adds up the length, fills the
 * envelope and tracks silence. Positions in seconds come from counted samples, so the pieces must
 * arrive in file order. result closes a silence still running and copies out the totals.
 */
#include "listening/mp3_survey.h"

#include "listening/mp3_decoding.h"
#include "listening/silence_watch.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>

namespace recording {

struct Mp3Surveyor::State {
    mpg123_handle *mh = nullptr;
    bool opened = false;
    bool gaveUp = false; // frames kept failing: the rest is no MP3
    long rate = 0;
    qint64 samples = 0; // per channel
    // Start in seconds of the silence now running, -1 when there is none.
    double silentSince = -1;
    // A frame's mean square below this is silence.
    double floorSquare = std::pow(32768.0 * std::pow(10.0, silenceBelowDb / 20.0), 2);
    QVector<QuietStretch> silences;
    EnvelopeBuilder envelope;

    void closeStretch(double at)
    {
        // A silence from 10 s to 26.5 s is just long enough to be kept; one ending at 26.4 s is
        // dropped.
        if (silentSince >= 0 && at - silentSince >= silenceAlarmSeconds)
            silences.push_back({silentSince, at});
        silentSince = -1;
    }

    bool take(const DecodedFrame &frame)
    {
        if (frame.count == 0 || frame.rate <= 0 || frame.channels <= 0)
            return true;
        rate = frame.rate;
        envelope.take(frame);
        double sum = 0;
        for (size_t i = 0; i < frame.count; ++i)
            sum += double(frame.samples[i]) * frame.samples[i];
        // The frame's start, as its own samples are added only further down.
        const double at = double(samples) / double(rate);
        if (sum / double(frame.count) < floorSquare) {
            if (silentSince < 0)
                silentSince = at;
        } else {
            closeStretch(at);
        }
        samples += qint64(frame.count) / frame.channels;
        return true;
    }
};

Mp3Surveyor::Mp3Surveyor() : m_state(new State)
{
    m_state->mh = newPcmDecoder(true);
    m_state->opened = m_state->mh && mpg123_open_feed(m_state->mh) == MPG123_OK;
}

Mp3Surveyor::~Mp3Surveyor()
{
    if (m_state->mh)
        mpg123_delete(m_state->mh);
}

void Mp3Surveyor::feed(const char *data, qint64 size)
{
    State &s = *m_state;
    if (!s.opened || s.gaveUp || size <= 0)
        return;
    if (mpg123_feed(s.mh, reinterpret_cast<const unsigned char *>(data), size_t(size)) !=
        MPG123_OK)
        return;
    s.gaveUp = decodeFrames(s.mh, [&s](const DecodedFrame &frame) { return s.take(frame); }) ==
               DecodeEnd::NotMp3;
}

Mp3Survey Mp3Surveyor::result()
{
    State &s = *m_state;
    Mp3Survey survey;
    if (s.rate > 0 && s.samples > 0) {
        survey.decodable = true;
        survey.seconds = double(s.samples) / double(s.rate);
        // Without this a silence lasting to the end would be lost; a second call finds none
        // running and adds nothing twice.
        s.closeStretch(survey.seconds);
    }
    survey.silences = s.silences;
    survey.envelope = s.envelope.result();
    return survey;
}

QString clockSpan(double seconds)
{
    // Rounded before it is split, so 59.6 becomes 01:00 and 3599.5 becomes 1:00:00; a negative
    // span shows as 00:00.
    const qint64 whole = qint64(std::llround(std::max(0.0, seconds)));
    const auto two = [](qint64 n) {
        return QString::number(n).rightJustified(2, QLatin1Char('0'));
    };
    if (whole >= 3600)
        return QString::number(whole / 3600) + QLatin1Char(':') + two(whole / 60 % 60) +
               QLatin1Char(':') + two(whole % 60);
    return two(whole / 60) + QLatin1Char(':') + two(whole % 60);
}

} // namespace recording
