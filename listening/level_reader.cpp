#include "listening/level_reader.h"

#include "listening/mp3_decoding.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <mpg123.h>

#include <algorithm>
#include <cmath>

namespace recording {

namespace {

// A layer III frame may take up to 511 bytes of its data from the frames
// before it, and the synthesis filters carry state from frame to frame: the
// first frames decoded after a jump into the stream are not the recorded
// sound. Three frames (78 ms at 44.1 kHz) cover both.
constexpr int kFramesToSettle = 3;
// Fewer measured frames than this (about a tenth of a second) is too little
// to tell silence from sound.
constexpr int kFewestFrames = 4;
// Bytes read before the measured stretch: room for the frames left out.
constexpr qint64 kSettleBytes = 2048;

double toDb(double amplitude)
{
    if (amplitude <= 0)
        return AudioLevel::silenceFloorDb;
    return std::max(AudioLevel::silenceFloorDb, 20.0 * std::log10(amplitude / 32768.0));
}

} // namespace

Mp3Levels::Mp3Levels() = default;

Mp3Levels::~Mp3Levels()
{
    if (m_handle)
        mpg123_delete(m_handle);
}

AudioLevel Mp3Levels::of(const QByteArray &data, double stopAboveDb)
{
    AudioLevel level;
    // Made at the first measurement: a watch that never looks costs nothing.
    if (!m_handle && !m_failed) {
        m_handle = newPcmDecoder(false);
        m_failed = !m_handle;
    }
    mpg123_handle *mh = m_handle;
    // Opening the feed anew closes the last one and starts the decoder from
    // a clean state.
    if (!mh || data.isEmpty() || mpg123_open_feed(mh) != MPG123_OK)
        return level;
    if (mpg123_feed(mh, reinterpret_cast<const unsigned char *>(data.constData()),
                    size_t(data.size())) != MPG123_OK)
        return level;

    long rate = 0;
    int channels = 0;
    int frames = 0;
    double sumOfSquares = 0;
    qint64 samples = 0;
    int peak = 0;
    double loudestFrame = 0; // mean square
    decodeFrames(mh, [&](const DecodedFrame &frame) {
        rate = frame.rate;
        channels = frame.channels;
        if (++frames <= kFramesToSettle || frame.count == 0)
            return true;
        double frameSum = 0;
        for (size_t i = 0; i < frame.count; ++i) {
            const int s = frame.samples[i];
            frameSum += double(s) * s;
            peak = std::max(peak, std::abs(s));
        }
        sumOfSquares += frameSum;
        samples += qint64(frame.count);
        loudestFrame = std::max(loudestFrame, frameSum / double(frame.count));
        return !(stopAboveDb < 0 && toDb(std::sqrt(loudestFrame)) > stopAboveDb);
    });

    // One loud frame is enough to know there is sound; a silent verdict
    // needs a few.
    const bool heardSound = stopAboveDb < 0 && toDb(std::sqrt(loudestFrame)) > stopAboveDb;
    if ((!heardSound && frames - kFramesToSettle < kFewestFrames) || samples == 0 || rate <= 0 ||
        channels <= 0)
        return level;
    level.known = true;
    level.rmsDb = toDb(std::sqrt(sumOfSquares / double(samples)));
    level.peakDb = toDb(peak);
    level.loudestFrameDb = toDb(std::sqrt(loudestFrame));
    level.seconds = double(samples) / channels / double(rate);
    return level;
}

AudioLevel levelOfMp3Data(const QByteArray &data, double stopAboveDb)
{
    Mp3Levels levels;
    return levels.of(data, stopAboveDb);
}

AudioLevel levelOfPart(const QString &path, qint64 from, qint64 to, double stopAboveDb)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Never past the size now: the writer may add more while this reads,
    // and what it adds later is simply not read this time.
    to = std::min(to, file.size());
    const qint64 start = std::max<qint64>(0, from - kSettleBytes);
    if (to <= start || !file.seek(start))
        return {};
    return levelOfMp3Data(file.read(to - start), stopAboveDb);
}

AudioLevel recentLevel(const QString &path, double seconds)
{
    const qint64 size = QFileInfo(path).size();
    // 128 kbit/s, the bit rate of lame's and ffmpeg's MP3s here.
    return levelOfPart(path, size - qint64(seconds * 16000.0), size);
}

} // namespace recording
