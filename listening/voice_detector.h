#pragma once

#include "listening/speech_cues.h"

#include <QtGlobal>

#include <array>
#include <vector>
#include <memory>

namespace webrtc {
class AudioProcessing;
}

namespace recording {

// Tells speech from other sound, 10 ms at a time, with WebRTC's voice
// detector (libwebrtc-audio-processing, the library of PulseAudio's echo
// canceller): a model of speech, not a level, so a hum or a hiss as loud as
// a voice is still no voice. Making the detector costs far more than
// judging a few seconds with it: keep one for many judgements. Not for use
// from two threads at once.
class VoiceDetector
{
public:
    // The detector's own format: mono 16-bit samples at 16 kHz, in frames
    // of 10 ms.
    static constexpr int sampleRate = 16000;
    static constexpr int frameSamples = sampleRate / 100;

    VoiceDetector();
    ~VoiceDetector();
    VoiceDetector(const VoiceDetector &) = delete;
    VoiceDetector &operator=(const VoiceDetector &) = delete;

    // False when the library could not make its detector: nothing is heard.
    bool ok() const { return m_processor != nullptr; }

    // True when the frame of `frameSamples` samples holds voice. The
    // detector keeps a little of what it heard before; forget() drops it
    // before audio that does not follow on.
    bool isVoice(const qint16 *frame);
    void forget();

private:
    std::unique_ptr<webrtc::AudioProcessing> m_processor;
};

// What a stretch of a recording holds in speech.
struct VoiceFigures {
    // False when no audio could be decoded: the other figures mean nothing.
    bool known = false;
    double seconds = 0;      // audio judged
    double voiceSeconds = 0; // of it, speech
    // The speech's level above the room's background, in dB; meaningful
    // only when voiceSeconds is above 0.
    double overBackgroundDb = 0;
    // The level of the loudest 10 ms: below silenceBelowDb, no sound at all.
    double loudestDb = -96.0;
};

// Counts a stretch's frames by their level and the detector's verdict, in
// constant memory whatever the length, and gives its figures. The
// background is the level that the quietest tenth of the frames without
// voice stay under: the room's own sound, in the pauses between words.
//
// The detector alone also calls a hum, music, a fan's noise now and then
// and a radio behind the door voice. So the frames are judged a second at
// a time, and the detector's voice counts only in a second that also
// sounds like a student near the microphone (speaksNearTheMicrophone:
// syllables, no held pitch, loud enough).
class VoiceTally
{
public:
    void add(const FrameCues &frame);
    void clear();
    VoiceFigures figures() const;

    // Frames digitally silent or nearly so (a dead input) are the silence
    // watch's concern, not the room's: they are left out of the background
    // while there are others.
    static constexpr double deadBelowDb = -80.0;

private:
    // Levels from -100 dB to 0 dB in half-decibel steps.
    static constexpr int kBins = 200;
    static int binOf(double levelDb);
    static double levelOfBin(int bin);
    double backgroundDb() const;
    // Counts the second gathered so far into the histograms.
    void countSecond();

    std::vector<FrameCues> m_second; // the frames of the second going on

    std::array<qint64, kBins> m_voiced{};
    std::array<double, kBins> m_voicedPower{}; // sum of each frame's mean square
    std::array<qint64, kBins> m_other{};
    qint64 m_voicedFrames = 0;
    qint64 m_otherFrames = 0;
    double m_loudestDb = -96.0;
};

} // namespace recording
