#pragma once

#include <QtGlobal>

#include <cstddef>
#include <functional>

struct mpg123_handle_struct;

namespace recording {

// A decoder handle for signed 16-bit output, the encoders' own sample
// format, at any rate and channel count the data has; quiet, since the
// station's files are often cut off at their end. With `gapless`, the
// encoder's delay and padding are left out as a player leaves them out.
// Null when libmpg123 gives none.
mpg123_handle_struct *newPcmDecoder(bool gapless);

// One frame as decoded: interleaved samples.
struct DecodedFrame {
    const qint16 *samples = nullptr;
    size_t count = 0; // samples of all channels together; may be 0
    long rate = 0;
    int channels = 0;
};

// Why decodeFrames stopped.
enum class DecodeEnd {
    NeedMore,      // the data given so far is decoded (or it ended)
    Stopped,       // a frame's handler said that is enough
    NotMp3,        // frames kept failing: the rest is taken as no MP3
};

// Decodes the frames `mh` has data for and hands each to `onFrame`, which
// returns false to stop. The decoder resyncs by itself over a damaged
// frame or two; data that keeps failing is taken as not an MP3. The one
// frame loop of the level checks and of the whole-file survey.
DecodeEnd decodeFrames(mpg123_handle_struct *mh,
                       const std::function<bool(const DecodedFrame &)> &onFrame);

} // namespace recording
