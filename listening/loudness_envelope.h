#pragma once

#include "records/mp3_cut.h"

#include <QString>

#include <cstddef>
#include <vector>

namespace recording {

struct DecodedFrame;

// How loud a recording is over time: its level every 100 ms, in dB below
// full scale, from the recording's first sound on. Two captures of the same
// room, the shift's and an answer's, rise and fall together; the level is
// what both keep whatever their encoder did to the sound.
struct LoudnessEnvelope {
    static constexpr double stepSeconds = 0.1;
    // Below this the level is taken as this: the room's quietest moments
    // differ between two captures by their noise, not by what was said.
    static constexpr float floorDb = -70.0f;
    std::vector<float> db;
    double seconds() const { return double(db.size()) * stepSeconds; }
};

// Builds an envelope from decoded frames, in order. A last part step of
// less than half a step is left out.
class EnvelopeBuilder
{
public:
    void take(const DecodedFrame &frame);
    LoudnessEnvelope result() const;

private:
    void close();
    LoudnessEnvelope m_envelope;
    double m_sum = 0;       // squares of the current step's samples
    qint64 m_samples = 0;   // samples of the current step, all channels
    qint64 m_perStep = 0;   // samples of all channels in one step
};

// The envelope of the frames `range` of the MP3 at `path`, decoding only
// those (and the few before them that the first ones borrow from): a
// stretch of a long recording at the cost of its own length. Its first step
// starts with the first frame of `range`. Empty when nothing decodes.
LoudnessEnvelope envelopeOfFrames(const QString &path, const Mp3Index &index, FrameRange range);

} // namespace recording
