#pragma once

#include "capture/process_launcher.h"

#include <QString>
#include <QStringList>

namespace recording {

// The argument lists are data: each function builds the list that its
// program receives, so that a test can pin every list.
QStringList arecordArguments();
QStringList lameArguments(const QString &outputPath);
QStringList answerCaptureArguments(const QString &outputPath);
QStringList playbackArguments(const QString &path);

// The two halves of the capture pipeline `arecord | lame`.
struct Pipeline {
    Launch arecord;
    Launch lame;
    // Both halves are running.
    bool started() const { return arecord.started && lame.started; }
    // Both halves are still running.
    bool alive() const { return arecord.alive() && lame.alive(); }
    // The name of the first program that could not be started, or empty.
    QString failedProgram() const;
};

// arecord (raw CD-format audio from the default capture device) piped into
// lame, which writes the MP3 at `outputPath`. When lame cannot be started,
// arecord is not started either; when arecord cannot be started, lame sees
// the end of its input at once and exits.
//
// With `outputFd` (a file the caller has opened for writing), lame gets that
// descriptor as its descriptor 3 and writes through "/dev/fd/3" instead of
// opening `outputPath` itself, so nothing found at the path can redirect the
// recording. The caller keeps its own descriptor and closes it.
Pipeline startCapturePipeline(const QString &outputPath, int outputFd = -1);

// ffmpeg recording the PulseAudio default source into `outputPath`, or into
// `outputFd` as above.
Launch startAnswerCapture(const QString &outputPath, int outputFd = -1);

// ffplay playing `path` without a window, exiting at its end.
Launch startPlayback(const QString &path);

// Ends a capture the station started, through its own handle: arecord is
// asked to end, and lame then finishes the file at the end of its input;
// ffmpeg (or ffplay) is asked to end and finishes by itself. Nothing else of
// the user's with the same name is touched. False when there was nothing
// left to end.
bool stopCapture(const Pipeline &pipeline);
bool stopCapture(const Launch &launch);

// The operator's name of an outside program, in the accusative, for a message
// that the caller composes as "Не удалось запустить " + describeProgram(...),
// e.g. "программу записи звука arecord (пакет alsa-utils)". Unknown names
// come back unchanged.
QString describeProgram(const QString &program);

} // namespace recording
