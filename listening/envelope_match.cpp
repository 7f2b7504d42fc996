#include "listening/envelope_match.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace recording {

namespace {

// An answer whose level stays within this of its mean has nothing to
// recognise it by.
constexpr double kFlatBelowDb = 1.5;
// Steps of the envelope taken as one independent value (half a second).
constexpr double kStepsPerValue = 5.0;
// The next best place is looked for this many steps (a second) or more
// from the best: the level a step or two aside is the same sound.
constexpr long kApartSteps = 10;

// Sums of a series and of its squares up to each index, for the mean and
// spread of any stretch in constant time.
struct PrefixSums {
    std::vector<double> sum{0.0}, squares{0.0};
    explicit PrefixSums(const std::vector<float> &v)
    {
        sum.reserve(v.size() + 1);
        squares.reserve(v.size() + 1);
        for (float x : v) {
            sum.push_back(sum.back() + x);
            squares.push_back(squares.back() + double(x) * x);
        }
    }
    double sumOf(size_t a, size_t b) const { return sum[b] - sum[a]; }
    double squaresOf(size_t a, size_t b) const { return squares[b] - squares[a]; }
};

double spreadDb(const std::vector<float> &v)
{
    if (v.empty())
        return 0;
    double mean = 0;
    for (float x : v)
        mean += x;
    mean /= double(v.size());
    double var = 0;
    for (float x : v)
        var += (x - mean) * (x - mean);
    return std::sqrt(var / double(v.size()));
}

// Pearson's r of answer steps [i0, i1) against shift steps from i0 + at.
double correlationAt(const std::vector<float> &a, const std::vector<float> &s, const PrefixSums &pa,
                     const PrefixSums &ps, long at, long i0, long i1)
{
    const double count = double(i1 - i0);
    const double sa = pa.sumOf(size_t(i0), size_t(i1)), ss = ps.sumOf(size_t(i0 + at), size_t(i1 + at));
    const double va = pa.squaresOf(size_t(i0), size_t(i1)) - sa * sa / count;
    const double vs = ps.squaresOf(size_t(i0 + at), size_t(i1 + at)) - ss * ss / count;
    if (va <= 0 || vs <= 0)
        return -2;
    double cross = 0;
    for (long i = i0; i < i1; ++i)
        cross += double(a[size_t(i)]) * s[size_t(i + at)];
    return (cross - sa * ss / count) / std::sqrt(va * vs);
}

} // namespace

double matchThreshold(long steps, long offsets)
{
    // Loudness steps of 100 ms, and offsets 100 ms apart, are far from
    // independent: a level holds for a syllable, a word, a tone.
    const double independent = std::max(4.0, double(steps) / kStepsPerValue);
    const double tries = std::max(1.0, double(offsets) / kStepsPerValue);
    const double chance = std::sqrt(2 * std::log(tries)) + 3;
    const double z = chance / std::sqrt(independent - 3);
    return std::max(envelopesMatchFrom, std::tanh(z));
}

EnvelopeMatch matchEnvelope(const LoudnessEnvelope &answer, const LoudnessEnvelope &shift,
                            double expectedAt, double searchBefore, double searchAfter)
{
    EnvelopeMatch best;
    const std::vector<float> &a = answer.db;
    const std::vector<float> &s = shift.db;
    const double step = LoudnessEnvelope::stepSeconds;
    const long n = long(a.size());
    if (answer.seconds() < envelopeShortestSeconds - step / 2) {
        best.tooShort = !a.empty();
        return best;
    }
    if (spreadDb(a) < kFlatBelowDb) {
        best.flat = true;
        return best;
    }
    const PrefixSums pa(a), ps(s);
    const long from = std::lround((expectedAt - searchBefore) / step);
    const long to = std::lround((expectedAt + searchAfter) / step);
    const long fewest = std::max(long(std::lround(envelopeShortestSeconds / step)), n * 3 / 4);
    std::vector<std::pair<long, double>> tried; // offset, r
    long bestCount = 0;
    best.correlation = -2;
    for (long at = from; at <= to; ++at) {
        // Answer steps i with shift steps at + i, where both exist.
        const long i0 = std::max(0L, -at);
        const long i1 = std::min(n, long(s.size()) - at);
        if (i1 - i0 < fewest)
            continue;
        const double r = correlationAt(a, s, pa, ps, at, i0, i1);
        if (r < -1)
            continue;
        tried.emplace_back(at, r);
        if (r > best.correlation) {
            best.correlation = r;
            best.offsetSeconds = double(at) * step - expectedAt;
            bestCount = i1 - i0;
        }
    }
    if (tried.empty()) {
        best.correlation = 0;
        return best;
    }
    best.compared = true;
    const long bestAt = std::lround((best.offsetSeconds + expectedAt) / step);
    best.nextBest = -1;
    for (const auto &t : tried)
        if (std::labs(t.first - bestAt) >= kApartSteps)
            best.nextBest = std::max(best.nextBest, t.second);
    best.needed = matchThreshold(bestCount, long(tried.size()));
    const bool strong = best.correlation >= best.needed;
    best.ambiguous = strong && best.correlation - best.nextBest < envelopeMarginOverNext;
    best.matches = strong && !best.ambiguous;
    return best;
}

} // namespace recording
