#pragma once

#include <QString>
#include <QtGlobal>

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

// An MP3 as ffprobe and ffmpeg read it, neither of which shares a line of
// code with the station's own frame walk: a check of a file the hand-over
// wrote that does not lean on the hand-over's parser.
struct Mp3Probe {
    bool read = false;         // ffprobe read it as MP3 audio
    int sampleRate = 0;
    int channels = 0;
    double seconds = -1;       // the length ffprobe gives from the header
    qint64 frames = -1;        // the audio frames its demuxer read one by one
    // ffprobe found no Info/Xing frame to take the length from and guessed
    // it from the bit rate.
    bool lengthGuessed = false;
    bool decodesCleanly = false; // ffmpeg decoded it to its end without an error
    QString complaints;          // what the two said, for a failure's message
    // The length the frames read give (1152 samples each, MPEG-1 Layer III).
    double framesSeconds() const { return sampleRate > 0 ? frames * 1152.0 / sampleRate : -1; }
};
Mp3Probe probeMp3(const QString &path);

// What is wrong with the MP3 at `path`, which should last `seconds` (give or
// take `slack`) and carry an Info/Xing frame with its frame count, as the
// hand-over's cuts do: ffprobe cannot read it, finds no summary frame and
// guesses its length, the summary's count is not the frames there are, its
// length is another, or ffmpeg meets an error decoding it. Empty when
// nothing is.
QString summarisedMp3Faults(const QString &path, double seconds, double slack);

} // namespace testsupport
