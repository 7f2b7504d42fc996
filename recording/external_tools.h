#pragma once

#include "recording/process_launcher.h"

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
    // The name of the first program that could not be started, or empty.
    QString failedProgram() const;
};

// arecord (raw CD-format audio from the default capture device) piped into
// lame, which writes the MP3 at `outputPath`. When lame cannot be started,
// arecord is not started either; when arecord cannot be started, lame sees
// the end of its input at once and exits.
Pipeline startCapturePipeline(const QString &outputPath);

// ffmpeg recording the PulseAudio default source into `outputPath`.
Launch startAnswerCapture(const QString &outputPath);

// ffplay playing `path` without a window, exiting at its end.
Launch startPlayback(const QString &path);

// `pkill <name>`, waited for. Returns the launch of pkill itself: started is
// false only when pkill could not be run.
Launch stopByName(const QString &programName);

// Waits, while the caller's events keep being processed, until `pid` is gone
// or `timeoutMs` has passed. Returns true when the process is gone.
bool waitForExit(pid_t pid, int timeoutMs);

// The operator's name of an outside program, in the accusative, for a message
// that the caller composes as "Не удалось запустить " + describeProgram(...),
// e.g. "программу записи звука arecord (пакет alsa-utils)". Unknown names
// come back unchanged.
QString describeProgram(const QString &program);

} // namespace recording
