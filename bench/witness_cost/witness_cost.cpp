// The cost of comparing each answer with the shift's recording, as the
// check does it: the shift decoded once (which the check does anyway for its
// own row) with the loudness envelope taken from the same frames, each
// answer likewise, and each answer's envelope searched for in the shift's
// around its place. Prints thread CPU seconds of each part.
//
//   witness_cost SHIFT.mp3 ANSWER.mp3 COUNT
//
// ANSWER.mp3 stands for COUNT answers, the i-th of them at i × its length
// in the shift's recording (bench/handover.sh makes them so).
#include "listening/envelope_match.h"
#include "listening/loudness_envelope.h"
#include "listening/mp3_decoding.h"

#include <QCoreApplication>
#include <QFile>

#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <vector>
#include <ctime>

namespace {

double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Decoded {
    recording::LoudnessEnvelope envelope;
    double decodeCpu = 0;   // decoding, envelope included
    double envelopeCpu = 0; // of which taking the envelope
    double seconds = 0;     // decoded, exactly
};

// Decodes the file as the check's survey does (gapless, to 16-bit samples),
// timing the envelope's share: the frames are kept in batches and the
// envelope taken of each batch at once, so that the clock is read per batch
// rather than per frame.
Decoded decode(const QString &path)
{
    Decoded d;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return d;
    mpg123_handle *mh = recording::newPcmDecoder(true);
    mpg123_open_feed(mh);
    recording::EnvelopeBuilder builder;
    std::vector<qint16> samples;
    std::vector<recording::DecodedFrame> frames;
    const auto takeBatch = [&] {
        const double t = threadCpu();
        size_t at = 0;
        for (recording::DecodedFrame f : frames) {
            f.samples = samples.data() + at;
            at += f.count;
            builder.take(f);
        }
        d.envelopeCpu += threadCpu() - t;
        frames.clear();
        samples.clear();
    };
    double decodeCpu = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        const double t = threadCpu();
        mpg123_feed(mh, reinterpret_cast<const unsigned char *>(chunk.constData()),
                    size_t(chunk.size()));
        recording::decodeFrames(mh, [&](const recording::DecodedFrame &frame) {
            if (frame.rate > 0 && frame.channels > 0)
                d.seconds += double(frame.count) / frame.channels / frame.rate;
            samples.insert(samples.end(), frame.samples, frame.samples + frame.count);
            frames.push_back(frame);
            return true;
        });
        decodeCpu += threadCpu() - t;
        takeBatch();
    }
    d.decodeCpu = decodeCpu + d.envelopeCpu;
    d.envelope = builder.result();
    mpg123_delete(mh);
    return d;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const int count = args[3].toInt();
    const Decoded shift = decode(args[1]);
    const Decoded answer = decode(args[2]);
    const double step = answer.seconds;
    double matchCpu = 0;
    int matched = 0;
    for (int i = 0; i < count; ++i) {
        const double t = threadCpu();
        const recording::EnvelopeMatch m =
            recording::matchEnvelope(answer.envelope, shift.envelope, i * step, 5, 5);
        matchCpu += threadCpu() - t;
        matched += m.matches && std::abs(m.offsetSeconds) < 0.2;
    }
    std::printf("shift_seconds %.0f\nshift_decode_cpu %.2f\nshift_envelope_cpu %.3f\n"
                "answer_seconds %.0f\nanswer_decode_cpu %.2f\nanswer_envelope_cpu %.3f\n"
                "answers %d\nmatched %d\nmatch_cpu_total %.4f\n",
                shift.seconds, shift.decodeCpu, shift.envelopeCpu, answer.seconds,
                answer.decodeCpu, answer.envelopeCpu, count, matched,
                matchCpu);
    return matched == count ? 0 : 1;
}
