#include "listening/loudness_envelope.h"

#include "listening/mp3_decoding.h"

#include <QFile>

#include <mpg123.h>

#include <algorithm>
#include <cmath>

namespace recording {

namespace {

// Frames decoded before the stretch and left out: a Layer III frame takes
// up to 511 bytes from the frames before it, and the synthesis filters
// carry their state from frame to frame.
constexpr size_t kSettleFrames = 3;

} // namespace

void EnvelopeBuilder::take(const DecodedFrame &frame)
{
    if (frame.count == 0 || frame.rate <= 0 || frame.channels <= 0)
        return;
    m_perStep = qint64(std::llround(frame.rate * LoudnessEnvelope::stepSeconds)) * frame.channels;
    // In runs up to the next step's start, summed in integers: a tight loop
    // the compiler vectorises, since every second of a long shift passes here.
    size_t i = 0;
    while (i < frame.count) {
        if (m_samples >= m_perStep) // the rate changed within a step
            close();
        const size_t run = std::min<size_t>(frame.count - i, size_t(m_perStep - m_samples));
        qint64 squares = 0;
        for (size_t j = i; j < i + run; ++j)
            squares += qint64(frame.samples[j]) * frame.samples[j];
        m_sum += double(squares);
        m_samples += qint64(run);
        i += run;
        if (m_samples == m_perStep)
            close();
    }
}

void EnvelopeBuilder::close()
{
    const double meanSquare = m_samples > 0 ? m_sum / double(m_samples) : 0;
    const double db = meanSquare > 0 ? 10.0 * std::log10(meanSquare / (32768.0 * 32768.0))
                                     : LoudnessEnvelope::floorDb;
    m_envelope.db.push_back(std::max(LoudnessEnvelope::floorDb, float(db)));
    m_sum = 0;
    m_samples = 0;
}

LoudnessEnvelope EnvelopeBuilder::result() const
{
    if (m_samples * 2 < m_perStep || m_perStep == 0)
        return m_envelope;
    EnvelopeBuilder last = *this;
    last.close();
    return last.m_envelope;
}

LoudnessEnvelope envelopeOfFrames(const QString &path, const Mp3Index &index, FrameRange range)
{
    if (range.empty() || range.last > index.frames.size())
        return {};
    const size_t first = range.first >= kSettleFrames ? range.first - kSettleFrames : 0;
    const size_t settle = range.first - first;
    QFile file(path);
    const qint64 from = index.frames[first].begin;
    const qint64 to = index.frames[range.last - 1].end;
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return {};
    const QByteArray bytes = file.read(to - from);
    mpg123_handle *mh = newPcmDecoder(false);
    if (!mh)
        return {};
    EnvelopeBuilder builder;
    size_t decoded = 0;
    if (mpg123_open_feed(mh) == MPG123_OK &&
        mpg123_feed(mh, reinterpret_cast<const unsigned char *>(bytes.constData()),
                    size_t(bytes.size())) == MPG123_OK)
        decodeFrames(mh, [&](const DecodedFrame &frame) {
            if (++decoded > settle)
                builder.take(frame);
            return true;
        });
    mpg123_delete(mh);
    return builder.result();
}

} // namespace recording
