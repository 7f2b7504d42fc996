#pragma once

#include "listening/voice_detector.h"

#include <QByteArray>
#include <QString>

#include <vector>

struct mpg123_handle_struct;

namespace recording {

// Listens for speech in the station's MP3s: libmpg123 decodes them straight
// to the detector's format (mono, 16 kHz, by its own resampler: cheaper than
// decoding at the file's rate, and the detector hears nothing above 4 kHz
// anyway) and the detector judges every 10 ms. One detector and one decoder
// serve every judgement: making them costs more than judging seconds of
// audio. About 1.4 ms of CPU per second of audio (bench/voice_cost), so a whole
// answer is judged on a worker thread, never the window's.
class VoiceListener
{
public:
    VoiceListener();
    ~VoiceListener();
    VoiceListener(const VoiceListener &) = delete;
    VoiceListener &operator=(const VoiceListener &) = delete;

    // All of the MP3 at `path` (opened without following a link).
    VoiceFigures ofFile(const QString &path);
    // MP3 data that starts anywhere in a stream, such as the newest seconds
    // of a running recording: the first frames, which miss what they borrow
    // from frames before them, are left out.
    VoiceFigures ofMp3Data(const QByteArray &data);

private:
    bool newDecoder();
    // Decodes what the handle has (a file or the data fed), `skipFrames`
    // MP3 frames left out, into the tally.
    VoiceFigures decodeAll(int skipFrames);
    void take(const qint16 *samples, size_t count);
    void judge(const qint16 *frame);

    VoiceDetector m_detector;
    CueReader m_cues;
    mpg123_handle_struct *m_handle = nullptr;
    bool m_failed = false;
    std::vector<qint16> m_pending; // less than a detector's frame, waiting for more
    VoiceTally m_tally;
};

} // namespace recording
