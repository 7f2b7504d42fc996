#pragma once

#include <QtGlobal>

#include <array>
#include <vector>

namespace recording {

// What a 10 ms frame tells beside WebRTC's verdict, for the second test of
// what the detector calls voice. The detector answers "voice" to a mains
// hum, to music, and to a radio behind the door; a student at the
// microphone differs from each of them in one way the frames show:
// - syllables: speech rises and falls 2 to 8 times a second in the band of
//   its vowels and consonants, over 300 Hz, where a hum hardly reaches and
//   a fan's noise stays level;
// - no held pitch: a voice glides from one pitch to the next, while a
//   hum's or a note's period stays the same for tens of milliseconds;
// - loudness: a voice near the microphone is louder than speech from a
//   loudspeaker in the corridor.
struct FrameCues {
    bool voice = false;    // WebRTC's verdict on the frame
    double levelDb = -96;  // the frame's level, dB relative to full scale
    double bandDb = -96;   // its level above 300 Hz
    int pitchLag = 0;      // its period in samples at 4 kHz; 0: no clear one
};

// Reads the cues of consecutive 16 kHz frames. Cheap: a filter and an
// autocorrelation at a quarter of the rate, about 0.3 ms of CPU a second
// (bench/voice_cost). Not for two threads at once.
class CueReader
{
public:
    FrameCues read(const qint16 *frame, int count, bool voice);
    // Before audio that does not follow on.
    void forget();

    // The pitch periods looked for at 4 kHz: 40 Hz to 400 Hz, a mains hum
    // and its second harmonic included.
    static constexpr int kShortestLag = 10;
    static constexpr int kLongestLag = 100;
    // The stretch compared with itself one period on: 20 ms.
    static constexpr int kSpan = 80;

private:
    int periodOf(const float *newest) const;

    // Second-order high-pass at 300 Hz (a biquad's two delays).
    double m_z1 = 0;
    double m_z2 = 0;
    // The last kSpan + kLongestLag samples at 4 kHz, newest last.
    std::array<float, kSpan + kLongestLag> m_quarter{};
};

// Whether a stretch of frames (a second, or the last part of a recording)
// sounds like a student speaking: the detector hears voice in enough of
// it, its level over 300 Hz moves at syllable rate, no pitch is held as a
// note or a hum holds it, and the voice is loud enough for someone near
// the microphone. Frames of digital silence (below `deadBelowDb`) take no
// part in the syllable test.
bool speaksNearTheMicrophone(const std::vector<FrameCues> &frames, double deadBelowDb);

// The thresholds, measured on the tests' sounds (tests/sound/voice-fixture.sh):
// - the syllables' depth: the RMS of the 2-8 Hz part of the level over
//   300 Hz, in dB: speech 1.3-12, under pink noise as loud as itself 1.3-2.7;
//   a fan 0.4-0.7, pink noise 0.2, a steady hum 0.0;
constexpr double kSyllableDepthDb = 1.5;
// - held pitch: the share of frames whose period at 4 kHz is the very same
//   as 40 ms before, counted in the frames within 10 dB of the second's
//   loudest (a hum under the voice holds its pitch in the pauses): of all
//   the second's frames, espeak-ng's speech up to 0.11 a second, music
//   0.34-0.83, a plucked melody 0.70, a hum 0.94-0.96;
constexpr double kMostHeldPitchShare = 0.25;
// - the detector's voice in at least this share of the frames: a second
//   with a word's end alone is too little to judge;
constexpr double kLeastVoiceShare = 0.2;
// - the mean level of the frames the detector calls voice, a second at a
//   time: a speaker far from the microphone at -40 dBFS gives -42 to -37 dB
//   in most seconds, a radio in the corridor at -46 dBFS -49 to -42.3;
//   at -42, one of the radio's 53 looks of the running watch (2 s each)
//   still counted as voice, at -41.5 none.
constexpr double kQuietestVoiceDb = -41.5;

} // namespace recording
