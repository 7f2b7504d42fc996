#include "listening/speech_cues.h"

#include <algorithm>
#include <cmath>

namespace recording {

namespace {

constexpr double kFloorDb = -96.0;
constexpr double kFullScalePower = 32768.0 * 32768.0;
// A frame whose period repeats with a correlation this high has a pitch.
constexpr double kClearPitch = 0.8;
// Held: the very same period this many frames (40 ms) apart.
constexpr int kHeldFrames = 4;
constexpr double kFramesPerSecond = 100.0;
// A frame this close to the second's loudest is one of its loud frames.
constexpr double kLoudWithinDb = 10.0;

// Butterworth high-pass at 300 Hz for 16 kHz (RBJ's cookbook, Q = 1/sqrt 2).
struct HighPass {
    double b0, b1, b2, a1, a2;
};
HighPass highPass300()
{
    const double w = 2 * M_PI * 300.0 / 16000.0;
    const double alpha = std::sin(w) / (2 * M_SQRT1_2);
    const double a0 = 1 + alpha;
    const double c = std::cos(w);
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}
const HighPass kHighPass = highPass300();

double toDb(double meanSquare)
{
    if (meanSquare <= 0)
        return kFloorDb;
    return std::max(kFloorDb, 10.0 * std::log10(meanSquare / kFullScalePower));
}

// The RMS, in dB, of the part of `levels` that moves 2 to 8 times a
// second: the syllables. Levels are 10 ms apart.
double syllableDepthDb(const std::vector<double> &levels)
{
    const int n = int(levels.size());
    double mean = 0;
    for (double level : levels)
        mean += level;
    mean /= n;
    const int first = std::max(1, int(std::ceil(2.0 * n / kFramesPerSecond)));
    const int last = int(std::floor(8.0 * n / kFramesPerSecond));
    double power = 0;
    for (int k = first; k <= last; ++k) {
        double re = 0;
        double im = 0;
        for (int i = 0; i < n; ++i) {
            const double phase = 2 * M_PI * k * i / n;
            re += (levels[size_t(i)] - mean) * std::cos(phase);
            im += (levels[size_t(i)] - mean) * std::sin(phase);
        }
        power += 2 * (re * re + im * im) / (double(n) * n);
    }
    return std::sqrt(power);
}

} // namespace

void CueReader::forget()
{
    m_z1 = m_z2 = 0;
    m_quarter.fill(0);
}

int CueReader::periodOf(const float *newest) const
{
    float energy = 0;
    for (int i = 0; i < kSpan; ++i)
        energy += newest[i] * newest[i];
    if (energy <= 0)
        return 0;
    // The earlier stretch's energy slides one sample back per lag: one
    // sample in, one out, instead of a sum of kSpan.
    const float *first = newest - kShortestLag;
    float earlierEnergy = 0;
    for (int i = 0; i < kSpan; ++i)
        earlierEnergy += first[i] * first[i];
    double best = kClearPitch;
    int bestLag = 0;
    for (int lag = kShortestLag; lag <= kLongestLag; ++lag) {
        const float *earlier = newest - lag;
        if (lag > kShortestLag)
            earlierEnergy += earlier[0] * earlier[0] - earlier[kSpan] * earlier[kSpan];
        // Four sums side by side: the processor's pipelines stay full.
        float cross[4] = {0, 0, 0, 0};
        for (int i = 0; i < kSpan; i += 4) {
            cross[0] += newest[i] * earlier[i];
            cross[1] += newest[i + 1] * earlier[i + 1];
            cross[2] += newest[i + 2] * earlier[i + 2];
            cross[3] += newest[i + 3] * earlier[i + 3];
        }
        const float sum = cross[0] + cross[1] + cross[2] + cross[3];
        if (sum <= 0 || earlierEnergy <= 0)
            continue;
        const double r = sum / std::sqrt(double(energy) * earlierEnergy);
        if (r > best) {
            best = r;
            bestLag = lag;
        }
    }
    return bestLag;
}

FrameCues CueReader::read(const qint16 *frame, int count, bool voice)
{
    FrameCues cues;
    cues.voice = voice;
    double all = 0;
    double band = 0;
    const int quarters = count / 4;
    // The newest quarters go to the end of the history, the oldest out.
    std::move(m_quarter.begin() + quarters, m_quarter.end(), m_quarter.begin());
    float *quarter = m_quarter.data() + m_quarter.size() - quarters;
    for (int i = 0; i < count; ++i) {
        const double x = frame[i];
        const double y = kHighPass.b0 * x + m_z1;
        m_z1 = kHighPass.b1 * x - kHighPass.a1 * y + m_z2;
        m_z2 = kHighPass.b2 * x - kHighPass.a2 * y;
        all += x * x;
        band += y * y;
    }
    // A quarter of the rate by the mean of four: enough for a pitch's
    // period, which is all it is for.
    for (int q = 0; q < quarters; ++q)
        quarter[q] = (frame[4 * q] + frame[4 * q + 1] + frame[4 * q + 2] + frame[4 * q + 3]) / 4.0f;
    if (count > 0) {
        cues.levelDb = toDb(all / count);
        cues.bandDb = toDb(band / count);
    }
    // Every frame, not only those the detector calls voice: it calls a
    // note voice now and then, and the notes between hold their pitch too.
    cues.pitchLag = periodOf(m_quarter.data() + m_quarter.size() - kSpan);
    return cues;
}

bool speaksNearTheMicrophone(const std::vector<FrameCues> &frames, double deadBelowDb)
{
    if (frames.empty())
        return false;
    const double count = double(frames.size());
    int voiced = 0;
    int held = 0;
    double voicePower = 0;
    std::vector<double> live;
    live.reserve(frames.size());
    // A held pitch counts only in the second's loud frames: a hum or a fan
    // well under a speaking voice holds its pitch in the pauses between
    // words, and would otherwise take the voice's seconds away from it. A
    // hum, a beating hum or music alone is loud in most of its frames.
    double loudest = kFloorDb;
    for (const FrameCues &f : frames)
        loudest = std::max(loudest, f.levelDb);
    for (size_t i = 0; i < frames.size(); ++i) {
        const FrameCues &f = frames[i];
        if (f.voice) {
            ++voiced;
            voicePower += std::pow(10.0, f.levelDb / 10.0);
        }
        if (f.levelDb >= deadBelowDb)
            live.push_back(f.bandDb);
        if (i >= size_t(kHeldFrames) && f.levelDb >= loudest - kLoudWithinDb && f.pitchLag > 0 &&
            f.pitchLag == frames[i - kHeldFrames].pitchLag)
            ++held;
    }
    if (voiced < kLeastVoiceShare * count || held > kMostHeldPitchShare * count)
        return false;
    if (10.0 * std::log10(voicePower / voiced) < kQuietestVoiceDb)
        return false;
    // Frames of digital silence are left out: no room is that quiet between
    // two syllables, and a sound that sets in after the capture's first
    // silent moments would rise as a syllable does.
    if (live.size() < frames.size() / 2)
        return false;
    return syllableDepthDb(live) >= kSyllableDepthDb;
}

} // namespace recording
