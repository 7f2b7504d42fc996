#include "support/media_probe.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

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
    process.setStandardInputFile(QProcess::nullDevice());
    process.setReadChannel(channel);
    process.start(program, arguments);
    if (!process.waitForStarted(kProbeTimeoutMs))
        return false;
    if (!process.waitForFinished(kProbeTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    *output = channel == QProcess::StandardOutput ? process.readAllStandardOutput()
                                                  : process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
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
    const double seconds = QString::fromLatin1(output).trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

double meanVolumeDb(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return -999;
    QByteArray output;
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
    if (match.captured(1) == QLatin1String("-inf"))
        return -200; // all-zero samples: quieter than any real silence
    bool ok = false;
    const double db = match.captured(1).toDouble(&ok);
    return ok ? db : -999;
}

} // namespace testsupport
