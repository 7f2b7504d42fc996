#include "listening/watch_scale.h"

#include <atomic>

namespace recording {

namespace {

// Read from the voice watch's thread too.
std::atomic<double> g_scale{1.0};

} // namespace

double watchScale() { return g_scale.load(std::memory_order_relaxed); }

void setWatchScaleForTests(double factor)
{
    g_scale.store(factor >= 0.1 && factor <= 1 ? factor : 1.0, std::memory_order_relaxed);
}

} // namespace recording
