#include "records/mp3_frames.h"

#include <mpg123.h>

namespace recording {

struct Mp3FrameFeed::Handle {
    mpg123_handle *mh = nullptr;
    ~Handle()
    {
        if (mh)
            mpg123_delete(mh);
    }
};

Mp3FrameFeed::Mp3FrameFeed() : m_handle(new Handle)
{
    // Needed (and thread-safe) only before libmpg123 1.27; harmless after.
    mpg123_init();
    mpg123_handle *mh = mpg123_new(nullptr, nullptr);
    if (!mh)
        return;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // The summary frame at the start of a file that is still being written
    // holds no count yet; taken as the silent frame it is, it counts 26 ms
    // and changes nothing. Without gapless trimming every frame counts whole.
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME, 0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    if (mpg123_open_feed(mh) != MPG123_OK) {
        mpg123_delete(mh);
        return;
    }
    m_handle->mh = mh;
}

Mp3FrameFeed::~Mp3FrameFeed() = default;

bool Mp3FrameFeed::ok() const
{
    return m_handle->mh != nullptr;
}

void Mp3FrameFeed::feed(const char *data, qint64 size, std::vector<Mp3Frame> *frames)
{
    mpg123_handle *mh = m_handle->mh;
    if (!mh || size <= 0)
        return;
    m_fed += size;
    if (mpg123_feed(mh, reinterpret_cast<const unsigned char *>(data), size_t(size)) != MPG123_OK)
        return;
    // Each round either lists a frame or consumes bytes while looking for
    // one, so the rounds are bounded by the bytes; the bound only guards
    // against a decoder that would stop making progress.
    for (qint64 round = 0; round < size + 64; ++round) {
        const int result = mpg123_framebyframe_next(mh);
        if (result == MPG123_NEED_MORE || result == MPG123_DONE)
            break;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            continue; // damaged data: the decoder looks for the next frame
        unsigned long header = 0;
        unsigned char *body = nullptr;
        size_t bodyBytes = 0;
        mpg123_frameinfo info{};
        const int samples = mpg123_spf(mh);
        if (mpg123_framedata(mh, &header, &body, &bodyBytes) != MPG123_OK ||
            mpg123_info(mh, &info) != MPG123_OK || samples <= 0 || info.rate <= 0)
            continue;
        Mp3Frame frame;
        frame.begin = qint64(mpg123_framepos(mh));
        frame.end = frame.begin + 4 + qint64(bodyBytes);
        m_seconds += double(samples) / double(info.rate);
        frame.endSeconds = m_seconds;
        frames->push_back(frame);
    }
}

} // namespace recording
