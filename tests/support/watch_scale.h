#pragma once

#include "listening/watch_scale.h"

namespace testsupport {

// The station's watch times (listening/watch_scale.h) shortened by `factor`
// for the life of the object, and back to the station's own after it,
// however the test ends.
class ScaledWatches
{
public:
    explicit ScaledWatches(double factor) { recording::setWatchScaleForTests(factor); }
    ~ScaledWatches() { recording::setWatchScaleForTests(1.0); }
    ScaledWatches(const ScaledWatches &) = delete;
    ScaledWatches &operator=(const ScaledWatches &) = delete;
};

} // namespace testsupport
