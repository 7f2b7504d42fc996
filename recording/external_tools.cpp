#include "recording/external_tools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace recording {

namespace {

// How often waitForExit looks at the process: short enough that a stop feels
// immediate, long enough to cost nothing.
const int kPollIntervalMs = 20;

} // namespace

QStringList arecordArguments()
{
    // Raw CD-quality samples on standard output, for lame; -vv prints the
    // level meter into the station's log, which helps when a microphone is
    // silent.
    return {QStringLiteral("-vv"), QStringLiteral("--format=cd"), QStringLiteral("--file-type"),
            QStringLiteral("raw")};
}

QStringList lameArguments(const QString &outputPath)
{
    // -r: the input is raw samples (lame's defaults, 44.1 kHz 16-bit stereo,
    // are what arecord's CD format produces); "-" reads them from stdin.
    return {QStringLiteral("-r"), QStringLiteral("-"), outputPath};
}

QStringList answerCaptureArguments(const QString &outputPath)
{
    // -flush_packets 1 writes every packet as it is encoded: without it
    // ffmpeg holds back a few hundred kilobytes, and a capture that is killed
    // rather than stopped would lose its first seconds or all of them.
    return {QStringLiteral("-f"),
            QStringLiteral("pulse"),
            QStringLiteral("-i"),
            QStringLiteral("default"),
            QStringLiteral("-ac"),
            QStringLiteral("2"),
            QStringLiteral("-flush_packets"),
            QStringLiteral("1"),
            // The station has created the (empty) file already; without -y
            // ffmpeg would ask whether to overwrite it, and with no one to
            // answer, record nothing.
            QStringLiteral("-y"),
            outputPath};
}

QStringList playbackArguments(const QString &path)
{
    return {QStringLiteral("-v"), QStringLiteral("0"), QStringLiteral("-nodisp"),
            QStringLiteral("-autoexit"), path};
}

QString Pipeline::failedProgram() const
{
    // lame is started first; when it fails arecord is never tried.
    if (!lame.started)
        return lame.program;
    if (!arecord.started)
        return arecord.program;
    return QString();
}

Pipeline startCapturePipeline(const QString &outputPath)
{
    Pipeline pipeline;
    pipeline.arecord.program = QStringLiteral("arecord");
    pipeline.lame.program = QStringLiteral("lame");

    // Both ends are close-on-exec: each program gets only its own end, as
    // stdin or stdout. Were lame to inherit the write end too, it would
    // never see the end of its input.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        pipeline.lame.error = errno;
        return pipeline;
    }

    // The reader first: an arecord without a reader would die of SIGPIPE
    // at its first write, and a missing lame then needs no arecord at all.
    pipeline.lame = launchDetached(QStringLiteral("lame"), lameArguments(outputPath), fds[0]);
    if (pipeline.lame.started)
        pipeline.arecord =
            launchDetached(QStringLiteral("arecord"), arecordArguments(), -1, fds[1]);

    // The station keeps no end: when arecord ends, lame sees end of input,
    // finishes the MP3 and exits; when arecord never started, at once.
    close(fds[0]);
    close(fds[1]);
    return pipeline;
}

Launch startAnswerCapture(const QString &outputPath)
{
    return launchDetached(QStringLiteral("ffmpeg"), answerCaptureArguments(outputPath));
}

Launch startPlayback(const QString &path)
{
    return launchDetached(QStringLiteral("ffplay"), playbackArguments(path));
}

Launch stopByName(const QString &programName)
{
    int exitCode = -1;
    const Launch launch = runAndWait(QStringLiteral("pkill"), {programName}, &exitCode);
    // Exit code 1 means nothing matched: the program had already ended,
    // which is what the caller wants. 2 and 3 (a bad pattern, a fatal error)
    // only go to the log; the caller judges by the process ids it knows.
    if (launch.started && exitCode > 1)
        qWarning("pkill %s ended with code %d", qPrintable(programName), exitCode);
    return launch;
}

bool waitForExit(pid_t pid, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (!processAlive(pid))
            return true;
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(left, kPollIntervalMs)));
    }
}

QString describeProgram(const QString &program)
{
    // Composed by the caller after "Не удалось запустить ", hence the
    // accusative; the package tells the administrator what to install.
    if (program == QLatin1String("arecord"))
        return QStringLiteral("программу записи звука arecord (пакет alsa-utils)");
    if (program == QLatin1String("lame"))
        return QStringLiteral("программу сжатия звука lame (пакет lame)");
    if (program == QLatin1String("ffmpeg"))
        return QStringLiteral("программу записи звука ffmpeg (пакет ffmpeg)");
    if (program == QLatin1String("ffplay"))
        return QStringLiteral("программу воспроизведения звука ffplay (пакет ffmpeg)");
    if (program == QLatin1String("pkill"))
        return QStringLiteral("программу остановки записи pkill (пакет procps)");
    return program;
}

} // namespace recording
