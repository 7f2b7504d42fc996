#pragma once

#include <QString>

// What ffprobe and ffmpeg find in a recorded file: the tests judge a
// recording the way a listener would, by its length and its loudness.
namespace testsupport {

// The duration of the media file at `path` in seconds, as ffprobe reports it
// from the container; -1 when ffprobe cannot read the file.
double mediaDurationSeconds(const QString &path);

// The mean volume of the decoded audio in dB (0 is full scale; digital
// silence reads about -91), from ffmpeg's volumedetect filter; -999 when the
// file cannot be decoded.
double meanVolumeDb(const QString &path);

} // namespace testsupport
