#pragma once

namespace recording {

// The station's watch times are real times the operator lives with: the
// 6 s after which a capture that stopped writing is told, the minute
// without a voice, the two minutes of voice before the forgotten-answer
// reminder, the alarm's 90-s repeat, the writer's 5 s to finish its file,
// the 20 s a close or a shutdown waits for the recordings to be saved.
// A test that waits for one of them would wait as long, so the tests
// shorten them all by one factor. The station itself never changes it, and
// nothing it reads from outside (no option, no environment variable) can:
// the installed program always runs on the factor 1.
double watchScale();

// Sets that factor, from 0.1 to 1; any other value sets 1, so that a
// shortened time still spans the station's ticks. Only the tests' support
// library calls it (tests/support/watch_scale.h).
void setWatchScaleForTests(double factor);

} // namespace recording
