/*
 * Runs ffprobe and ffmpeg as child processes and turns their text output into numbers and verdicts
 * about a media file. Duration and loudness each come from one run and fall back to a sentinel on
 * failure. The MP3 probe makes two runs, one that reads the header and counts packets and one that
 * decodes, and gathers both in one struct. The fault summary compares that struct with the
 * expected length and joins whatever differs into one message.
 */
#include "support/media_probe.h"

#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace testsupport {

namespace {

// Generous: a probe reads a few seconds of audio and takes a fraction of a
// second; the bound only keeps a hung tool from hanging the test.
const int kProbeTimeoutMs = 60000;

// Runs a probe and returns its exit code and output, or false when it could
// not run or did not end.
bool runProbe(const QString &program, const QStringList &arguments,
              QProcess::ProcessChannel channel, QByteArray *output)
{
    QProcess process;
    // ffmpeg takes keyboard commands from its standard input while it runs; the null device keeps
    // it off the test's own.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setReadChannel(channel);
    process.start(program, arguments);
    if (!process.waitForStarted(kProbeTimeoutMs))
        return false;
    if (!process.waitForFinished(kProbeTimeoutMs)) {
        process.kill();
        // Reaps the killed process, so that the QProcess is not destroyed while its program still
        // runs.
        process.waitForFinished();
        return false;
    }
    *output = channel == QProcess::StandardOutput ? process.readAllStandardOutput()
                                                  : process.readAllStandardError();
    // The exit code means nothing after a crash, so the exit status is tested first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Runs a probe; its exit code, or -1 when it did not run or end, and both
// its outputs.
int runBoth(const QString &program, const QStringList &arguments, QByteArray *out,
            QByteArray *err)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(kProbeTimeoutMs))
        return -1;
    if (!process.waitForFinished(kProbeTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    *out = process.readAllStandardOutput();
    *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

double mediaDurationSeconds(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return -1;
    QByteArray output;
    if (!runProbe(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("format=duration"), QStringLiteral("-of"),
                   QStringLiteral("default=nw=1:nk=1"), path},
                  QProcess::StandardOutput, &output))
        return -1;
    bool ok = false;
    // ffprobe prints N/A for a duration it does not know; that fails to parse and ends as -1 like
    // any other failure.
    const double seconds = QString::fromLatin1(output).trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

double meanVolumeDb(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return -999;
    QByteArray output;
    // volumedetect writes its result to the log on standard error at info level, so that channel
    // is read and the log level is not lowered here. The null output discards the decoded audio.
    if (!runProbe(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-i"),
                   path, QStringLiteral("-af"), QStringLiteral("volumedetect"),
                   QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
                  QProcess::StandardError, &output))
        return -999;
    const QRegularExpression pattern(QStringLiteral("mean_volume:\\s*(-?[0-9.]+|-inf) dB"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLocal8Bit(output));
    if (!match.hasMatch())
        return -999;
    // -200 keeps silence, which was measured, apart from the -999 of a probe that failed.
    if (match.captured(1) == QLatin1String("-inf"))
        return -200; // all-zero samples: quieter than any real silence
    bool ok = false;
    const double db = match.captured(1).toDouble(&ok);
    return ok ? db : -999;
}

Mp3Probe probeMp3(const QString &path)
{
    Mp3Probe probe;
    if (!QFileInfo(path).isFile())
        return probe;
    QByteArray out, err;
    // "-v warning": ffmpeg's MP3 reader warns when it finds no summary
    // frame and estimates the length from the bit rate.
    const int probed = runBoth(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("warning"), QStringLiteral("-count_packets"),
         QStringLiteral("-select_streams"), QStringLiteral("a:0"), QStringLiteral("-show_entries"),
         QStringLiteral("format=format_name,duration:stream=codec_name,sample_rate,channels,"
                        "nb_read_packets"),
         QStringLiteral("-of"), QStringLiteral("default=nw=1"), path},
        &out, &err);
    probe.complaints = QString::fromLocal8Bit(err).trimmed();
    // This relies on the wording of ffmpeg's warning. It also stays false when ffprobe never ran,
    // so it says something only together with `read`.
    probe.lengthGuessed = probe.complaints.contains(QStringLiteral("Estimating duration"));
    QHash<QString, QString> found;
    // Each line is key=value, cut at the first '='. Stream and format entries land in one table
    // without clashing, because `duration` is asked of the format alone.
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n')))
        found.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    // Both names must match: MP3 audio inside another container does not count.
    probe.read = probed == 0 && found.value(QStringLiteral("format_name")) == QLatin1String("mp3") &&
                 found.value(QStringLiteral("codec_name")) == QLatin1String("mp3");
    // A missing value becomes 0, and with a rate of 0 framesSeconds() answers -1 instead of
    // dividing.
    probe.sampleRate = found.value(QStringLiteral("sample_rate")).toInt();
    probe.channels = found.value(QStringLiteral("channels")).toInt();
    bool ok = false;
    probe.seconds = found.value(QStringLiteral("duration")).toDouble(&ok);
    if (!ok)
        probe.seconds = -1;
    probe.frames = found.value(QStringLiteral("nb_read_packets")).toLongLong(&ok);
    if (!ok)
        probe.frames = -1;

    const int decoded = runBoth(QStringLiteral("ffmpeg"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                 path, QStringLiteral("-f"), QStringLiteral("null"),
                                 QStringLiteral("-")},
                                &out, &err);
    // ffmpeg can carry on past damaged frames and still exit with 0, so any text at the error
    // level counts against the file as well.
    probe.decodesCleanly = decoded == 0 && err.trimmed().isEmpty();
    if (!err.trimmed().isEmpty())
        probe.complaints += QStringLiteral("\n") + QString::fromLocal8Bit(err).trimmed();
    return probe;
}

// Goes through all the checks even after one has failed, so a single message shows everything
// wrong. At 44100 Hz a frame lasts 1152 / 44100 = 0.026 s, so the 0.03 s allowed between header
// and frame count passes a difference of one frame and reports two (0.052 s).
QString summarisedMp3Faults(const QString &path, double seconds, double slack)
{
    const Mp3Probe p = probeMp3(path);
    QStringList faults;
    // For a missing file both lengths are -1, so the header comparison stays quiet, while this
    // check and the decoding one report it.
    if (!p.read)
        faults << QStringLiteral("ffprobe does not read it as MP3");
    if (p.lengthGuessed)
        faults << QStringLiteral("no Info/Xing frame: its length was guessed from the bit rate");
    // The header's length is the summary's frame count; one frame's
    // rounding either way.
    if (std::abs(p.seconds - p.framesSeconds()) > 0.03)
        faults << QStringLiteral("the header says %1 s, its %2 frames last %3 s")
                      .arg(p.seconds)
                      .arg(p.frames)
                      .arg(p.framesSeconds());
    if (std::abs(p.seconds - seconds) > slack)
        faults << QStringLiteral("it lasts %1 s, not %2").arg(p.seconds).arg(seconds);
    if (!p.decodesCleanly)
        faults << QStringLiteral("ffmpeg does not decode it cleanly");
    // Warnings alone are no fault; they are added only to explain one found above.
    if (!faults.isEmpty() && !p.complaints.isEmpty())
        faults << p.complaints;
    return faults.join(QStringLiteral("; "));
}

} // namespace testsupport
