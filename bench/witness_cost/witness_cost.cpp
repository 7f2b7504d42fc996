// The cost of comparing each answer with the shift's recording, as the
// check does it: the shift decoded once (which the check does anyway for its
// own row) with the loudness envelope taken from the same frames, each
// answer likewise, and each answer's envelope searched for in the shift's
// around its place. Prints thread CPU seconds of each part, and how many
// answers were found where they truly lie.
//
//   witness_cost SHIFT.mp3 ANSWERS
//
// ANSWERS lists one answer a line, "FILE OFFSET": the i-th (from 0) is
// expected at i × the shift's length / their number, and truly begins
// OFFSET seconds after that (bench/handover-witness.sh makes them so).
#include "listening/envelope_match.h"
#include "listening/loudness_envelope.h"
#include "listening/mp3_decoding.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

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
    if (args.size() != 3)
        return 2;
    QFile list(args[2]);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return 2;
    QStringList files;
    QList<double> offsets;
    QTextStream lines(&list);
    while (!lines.atEnd()) {
        const QStringList fields = lines.readLine().split(QLatin1Char(' '));
        if (fields.size() == 2) {
            files << fields[0];
            offsets << fields[1].toDouble();
        }
    }
    const int count = files.size();
    if (count == 0)
        return 2;
    const Decoded shift = decode(args[1]);
    const double step = shift.seconds / count;
    double matchCpu = 0, answerSeconds = 0, answerDecodeCpu = 0, answerEnvelopeCpu = 0;
    int matched = 0, atZero = 0;
    double worst = 0;
    for (int i = 0; i < count; ++i) {
        const Decoded answer = decode(files[i]);
        answerSeconds += answer.seconds;
        answerDecodeCpu += answer.decodeCpu;
        answerEnvelopeCpu += answer.envelopeCpu;
        const double t = threadCpu();
        const recording::EnvelopeMatch m =
            recording::matchEnvelope(answer.envelope, shift.envelope, i * step, 5, 5);
        matchCpu += threadCpu() - t;
        const double error = std::abs(m.offsetSeconds - offsets[i]);
        if (m.matches && error < 0.2) {
            ++matched;
            worst = std::max(worst, error);
        }
        // What a matcher that always said "where the journal says" would score.
        atZero += std::abs(offsets[i]) < 0.2;
    }
    std::printf("shift_seconds %.0f\nshift_decode_cpu %.2f\nshift_envelope_cpu %.3f\n"
                "answer_seconds %.0f\nanswer_decode_cpu %.2f\nanswer_envelope_cpu %.3f\n"
                "answers %d\nmatched %d\nworst_error %.3f\nat_zero %d\nmatch_cpu_total %.4f\n",
                shift.seconds, shift.decodeCpu, shift.envelopeCpu, answerSeconds / count,
                answerDecodeCpu / count, answerEnvelopeCpu / count, count, matched, worst, atZero,
                matchCpu);
    return matched == count ? 0 : 1;
}
