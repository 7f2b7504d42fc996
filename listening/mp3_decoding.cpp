#include "listening/mp3_decoding.h"

#include <mpg123.h>

namespace recording {

namespace {

// Frames in a row that fail to decode after which the data is taken as
// not an MP3.
constexpr int kMostErrors = 8;

} // namespace

mpg123_handle *newPcmDecoder(bool gapless)
{
    // mpg123_init is needed (and thread-safe) only before 1.27; calling it
    // again is harmless.
    mpg123_init();
    mpg123_handle *handle = mpg123_new(nullptr, nullptr);
    if (!handle)
        return nullptr;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (gapless)
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(handle);
    const long *rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return handle;
}

DecodeEnd decodeFrames(mpg123_handle *mh, const std::function<bool(const DecodedFrame &)> &onFrame)
{
    int errors = 0;
    int encoding = 0;
    DecodedFrame frame;
    for (;;) {
        off_t frameNumber = 0;
        unsigned char *audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(mh, &frameNumber, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT) {
            mpg123_getformat(mh, &frame.rate, &frame.channels, &encoding);
            continue;
        }
        // NEED_MORE: the rest is a frame cut off at the end, or nothing yet.
        if (result == MPG123_NEED_MORE || result == MPG123_DONE)
            return DecodeEnd::NeedMore;
        if (result != MPG123_OK) {
            if (++errors >= kMostErrors)
                return DecodeEnd::NotMp3;
            continue;
        }
        errors = 0;
        // The format as the decoder has it, should it not have been
        // announced.
        if (frame.rate <= 0 || frame.channels <= 0)
            mpg123_getformat(mh, &frame.rate, &frame.channels, &encoding);
        frame.samples = reinterpret_cast<const qint16 *>(audio);
        frame.count = audio ? bytes / sizeof(qint16) : 0;
        if (!onFrame(frame))
            return DecodeEnd::Stopped;
    }
}

} // namespace recording
