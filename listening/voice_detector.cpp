#include "listening/voice_detector.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace recording {

namespace {

constexpr double kFloorDb = -96.0;
// The share of the frames without voice whose level is taken as the
// room's background: the quiet moments, not the coughs and the chairs.
constexpr double kBackgroundShare = 0.1;
constexpr size_t kFramesPerSecond = 100;

} // namespace

VoiceDetector::VoiceDetector()
{
    // Everything but the voice detector stays off: the audio is only
    // listened to, never changed.
    m_processor.reset(webrtc::AudioProcessing::Create());
    if (m_processor && m_processor->voice_detection()->Enable(true) != 0)
        m_processor.reset();
}

VoiceDetector::~VoiceDetector() = default;

void VoiceDetector::forget()
{
    if (m_processor)
        m_processor->Initialize();
}

bool VoiceDetector::isVoice(const qint16 *frame)
{
    if (!m_processor)
        return false;
    // The 16-bit interface, the detector's own format: no conversion.
    webrtc::AudioFrame audio;
    audio.sample_rate_hz_ = sampleRate;
    audio.num_channels_ = 1;
    audio.samples_per_channel_ = frameSamples;
    std::memcpy(audio.data_, frame, sizeof(qint16) * frameSamples);
    if (m_processor->ProcessStream(&audio) != webrtc::AudioProcessing::kNoError)
        return false;
    return m_processor->voice_detection()->stream_has_voice();
}

int VoiceTally::binOf(double levelDb)
{
    return std::clamp(int(std::floor((levelDb + 100.0) * 2.0)), 0, kBins - 1);
}

double VoiceTally::levelOfBin(int bin)
{
    return bin / 2.0 - 100.0;
}

void VoiceTally::add(const FrameCues &frame)
{
    m_second.push_back(frame);
    m_loudestDb = std::max(m_loudestDb, frame.levelDb);
    if (m_second.size() >= kFramesPerSecond)
        countSecond();
}

void VoiceTally::countSecond()
{
    if (m_second.empty())
        return;
    const bool speaks = speaksNearTheMicrophone(m_second, deadBelowDb);
    for (const FrameCues &frame : m_second) {
        const size_t bin = size_t(binOf(frame.levelDb));
        if (frame.voice && speaks) {
            ++m_voiced[bin];
            m_voicedPower[bin] += std::pow(10.0, frame.levelDb / 10.0);
            ++m_voicedFrames;
        } else {
            ++m_other[bin];
            ++m_otherFrames;
        }
    }
    m_second.clear();
}

void VoiceTally::clear()
{
    *this = VoiceTally();
}

double VoiceTally::backgroundDb() const
{
    // Without a frame of another kind, the quietest tenth of them all: a
    // student who never pauses still has a room around.
    const bool others = m_otherFrames > 0;
    std::array<qint64, kBins> counts{};
    for (int bin = 0; bin < kBins; ++bin)
        counts[size_t(bin)] = others ? m_other[size_t(bin)] : m_other[size_t(bin)] + m_voiced[size_t(bin)];
    qint64 total = 0;
    qint64 live = 0;
    const int deadBins = binOf(deadBelowDb);
    for (int bin = 0; bin < kBins; ++bin) {
        total += counts[size_t(bin)];
        if (bin >= deadBins)
            live += counts[size_t(bin)];
    }
    const int from = live > 0 ? deadBins : 0;
    const qint64 wanted = qint64(std::ceil((live > 0 ? live : total) * kBackgroundShare));
    qint64 seen = 0;
    for (int bin = from; bin < kBins; ++bin) {
        seen += counts[size_t(bin)];
        if (seen >= wanted && seen > 0)
            return std::max(kFloorDb, levelOfBin(bin + 1));
    }
    return kFloorDb;
}

VoiceFigures VoiceTally::figures() const
{
    if (!m_second.empty()) {
        VoiceTally whole = *this;
        whole.countSecond();
        return whole.figures();
    }
    VoiceFigures figures;
    const qint64 frames = m_voicedFrames + m_otherFrames;
    if (frames == 0)
        return figures;
    figures.known = true;
    figures.seconds = frames / 100.0;
    figures.loudestDb = m_loudestDb;
    const double background = backgroundDb();
    // Every frame the detector calls voice: a level rule would drop the
    // quiet ends of words, and under noise most of them (tried on speech
    // under pink noise 10 dB below it: 26 % of the speaking time lost to a
    // rule of 3 dB over the background, 12 % without).
    double speechPower = 0;
    for (int bin = 0; bin < kBins; ++bin)
        speechPower += m_voicedPower[size_t(bin)];
    figures.voiceSeconds = m_voicedFrames / 100.0;
    if (m_voicedFrames > 0)
        figures.overBackgroundDb = 10.0 * std::log10(speechPower / m_voicedFrames) - background;
    return figures;
}

} // namespace recording
