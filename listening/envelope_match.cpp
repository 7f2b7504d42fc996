#include "listening/envelope_match.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace recording {

namespace {

// An answer whose level stays within this of its mean has nothing to
// recognise it by.
constexpr double kFlatBelowDb = 1.5;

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

} // namespace

EnvelopeMatch matchEnvelope(const LoudnessEnvelope &answer, const LoudnessEnvelope &shift,
                            double expectedAt, double searchBefore, double searchAfter)
{
    EnvelopeMatch best;
    const std::vector<float> &a = answer.db;
    const std::vector<float> &s = shift.db;
    if (a.size() < 20 || spreadDb(a) < kFlatBelowDb) {
        best.flat = !a.empty();
        return best;
    }
    const PrefixSums pa(a), ps(s);
    const double step = LoudnessEnvelope::stepSeconds;
    const long from = std::lround((expectedAt - searchBefore) / step);
    const long to = std::lround((expectedAt + searchAfter) / step);
    const long n = long(a.size());
    const long fewest = std::max(20L, n / 2);
    best.correlation = -2;
    for (long at = from; at <= to; ++at) {
        // Answer steps i with shift steps at + i, where both exist.
        const long i0 = std::max(0L, -at);
        const long i1 = std::min(n, long(s.size()) - at);
        if (i1 - i0 < fewest)
            continue;
        const double count = double(i1 - i0);
        const double sa = pa.sumOf(size_t(i0), size_t(i1)), ss = ps.sumOf(size_t(i0 + at), size_t(i1 + at));
        const double va = pa.squaresOf(size_t(i0), size_t(i1)) - sa * sa / count;
        const double vs = ps.squaresOf(size_t(i0 + at), size_t(i1 + at)) - ss * ss / count;
        if (va <= 0 || vs <= 0)
            continue;
        double cross = 0;
        for (long i = i0; i < i1; ++i)
            cross += double(a[size_t(i)]) * s[size_t(i + at)];
        const double r = (cross - sa * ss / count) / std::sqrt(va * vs);
        if (r > best.correlation) {
            best.correlation = r;
            best.offsetSeconds = double(at) * step - expectedAt;
            best.compared = true;
        }
    }
    best.matches = best.compared && best.correlation >= envelopesMatchFrom;
    if (!best.compared)
        best.correlation = 0;
    return best;
}

} // namespace recording
