/*
 * Turns MP3 audio, a whole file or bytes cut out of a stream, into voice figures. Both entries
 * share one decoder, made on first use, and one path: libmpg123 yields MP3 frames, take() recuts
 * them into detector frames, and judge() adds a verdict on each to the tally. That state is
 * reused, so decodeAll() resets it before each run and one object can serve only one call at a
 * time.
 */
#include "listening/voice_survey.h"

#include "listening/mp3_decoding.h"

#include <QFile>

#include <mpg123.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// Frames left out after a jump into a stream: layer III borrows up to 511
// bytes from the frames before, and the synthesis carries state.
constexpr int kFramesToSettle = 3;

} // namespace

VoiceListener::VoiceListener() = default;

VoiceListener::~VoiceListener()
{
    if (m_handle)
        mpg123_delete(m_handle);
}

bool VoiceListener::newDecoder()
{
    // A failed mpg123_new is remembered, so later calls return false at once without trying again.
    if (m_handle || m_failed)
        return m_handle != nullptr;
    // Needed (and thread-safe) only before libmpg123 1.27.
    mpg123_init();
    m_handle = mpg123_new(nullptr, nullptr);
    m_failed = !m_handle;
    if (!m_handle)
        return false;
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_MONO_MIX, 0);
    mpg123_param(m_handle, MPG123_FORCE_RATE, VoiceDetector::sampleRate, 0);
    // Drops every accepted output format, so that the one added next is the only one possible:
    // signed 16-bit mono, which take() relies on.
    mpg123_format_none(m_handle);
    mpg123_format(m_handle, VoiceDetector::sampleRate, MPG123_MONO, MPG123_ENC_SIGNED_16);
    return true;
}

void VoiceListener::judge(const qint16 *frame)
{
    m_tally.add(m_cues.read(frame, VoiceDetector::frameSamples, m_detector.isVoice(frame)));
}

void VoiceListener::take(const qint16 *samples, size_t count)
{
    constexpr size_t frame = VoiceDetector::frameSamples;
    // With frames of 160 samples, 100 pending and 400 arriving, 60 complete the pending frame, two
    // whole frames are judged in place, and the last 20 wait in m_pending.
    size_t used = 0;
    if (!m_pending.empty()) {
        used = std::min(count, frame - m_pending.size());
        m_pending.insert(m_pending.end(), samples, samples + used);
        if (m_pending.size() < frame)
            return;
        judge(m_pending.data());
        m_pending.clear();
    }
    for (; used + frame <= count; used += frame)
        judge(samples + used);
    m_pending.assign(samples + used, samples + count);
}

VoiceFigures VoiceListener::decodeAll(int skipFrames)
{
    m_tally.clear();
    m_pending.clear();
    m_detector.forget();
    m_cues.forget();
    int frames = 0;
    decodeFrames(m_handle, [&](const DecodedFrame &frame) {
        // Frames without samples count too: with skipFrames at 3, the fourth MP3 frame is the
        // first that can be taken.
        if (++frames > skipFrames && frame.count > 0)
            take(frame.samples, frame.count);
        return true;
    });
    return m_tally.figures();
}

VoiceFigures VoiceListener::ofFile(const QString &path)
{
    if (!m_detector.ok() || !newDecoder())
        return {};
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    VoiceFigures figures;
    struct stat info {
    };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        mpg123_open_fd(m_handle, fd) == MPG123_OK) {
        figures = decodeAll(0);
        // mpg123_close leaves a descriptor given to mpg123_open_fd open, hence the separate close
        // below.
        mpg123_close(m_handle);
    }
    ::close(fd);
    return figures;
}

VoiceFigures VoiceListener::ofMp3Data(const QByteArray &data)
{
    if (!m_detector.ok() || !newDecoder() || data.isEmpty())
        return {};
    // Opening the feed anew starts the decoder from a clean state.
    if (mpg123_open_feed(m_handle) != MPG123_OK ||
        mpg123_feed(m_handle, reinterpret_cast<const unsigned char *>(data.constData()),
                    size_t(data.size())) != MPG123_OK)
        return {};
    const VoiceFigures figures = decodeAll(kFramesToSettle);
    mpg123_close(m_handle);
    return figures;
}

} // namespace recording
