#include "capture/external_tools.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace recording {

QStringList arecordArguments()
{
    // Raw CD-quality samples on standard output, for lame. No -vv: its level
    // meter is one endless line, several times a second for the whole shift,
    // and the station reads the level from the recording itself.
    return {QStringLiteral("--format=cd"), QStringLiteral("--file-type"), QStringLiteral("raw")};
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

namespace {

// Where a program writes when it is handed its output as descriptor 3.
const QString kPassedOutput = QStringLiteral("/dev/fd/3");

std::vector<int> passed(int outputFd)
{
    return outputFd >= 0 ? std::vector<int>{outputFd} : std::vector<int>{};
}

} // namespace

Pipeline startCapturePipeline(const QString &outputPath, int outputFd)
{
    Pipeline pipeline;
    pipeline.arecord.program = QStringLiteral("arecord");
    pipeline.lame.program = QStringLiteral("lame");

    // Both ends are close-on-exec and the launcher closes whatever it does
    // not pass on: each program gets only its own end, as stdin or stdout.
    // Were lame to hold the write end too, it would never see the end of
    // its input.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        pipeline.lame.error = errno;
        return pipeline;
    }

    // The reader first: an arecord without a reader would die of SIGPIPE
    // at its first write, and a missing lame then needs no arecord at all.
    // lame ignores the session's ending signals: at a shutdown every process
    // gets SIGTERM at once, and a lame ended so would lose what is still in
    // the pipe and its file's summary. It ends when arecord does.
    pipeline.lame =
        launchDetached(QStringLiteral("lame"),
                       lameArguments(outputFd >= 0 ? kPassedOutput : outputPath), fds[0], -1,
                       passed(outputFd), SessionSignals::Ignored);
    if (pipeline.lame.started)
        pipeline.arecord =
            launchDetached(QStringLiteral("arecord"), arecordArguments(), -1, fds[1]);

    // The station keeps no end: when arecord ends, lame sees end of input,
    // finishes the MP3 and exits; when arecord never started, at once.
    close(fds[0]);
    close(fds[1]);
    return pipeline;
}

Launch startAnswerCapture(const QString &outputPath, int outputFd)
{
    if (outputFd < 0)
        return launchDetached(QStringLiteral("ffmpeg"), answerCaptureArguments(outputPath));
    // "/dev/fd/3" has no extension to tell ffmpeg the format, and it is a
    // file that exists already, which ffmpeg would not overwrite unasked.
    QStringList arguments = answerCaptureArguments(kPassedOutput);
    const int last = arguments.size() - 1;
    arguments.insert(last, QStringLiteral("mp3"));
    arguments.insert(last, QStringLiteral("-f"));
    if (!arguments.contains(QStringLiteral("-y")))
        arguments.insert(last, QStringLiteral("-y"));
    return launchDetached(QStringLiteral("ffmpeg"), arguments, -1, -1, passed(outputFd));
}

Launch startPlayback(const QString &path)
{
    return launchDetached(QStringLiteral("ffplay"), playbackArguments(path));
}

bool stopCapture(const Pipeline &pipeline)
{
    // lame is not signalled: it would end before writing what is still in
    // the pipe and in its encoder.
    return pipeline.arecord.terminate();
}

bool stopCapture(const Launch &launch)
{
    return launch.terminate();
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
    return program;
}

} // namespace recording
