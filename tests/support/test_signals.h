#pragma once

// Signals made in the test and encoded by the real lame, as the station's
// capture pipeline encodes them (raw CD-format audio on lame's input).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>
#include <random>

namespace testsupport {

constexpr int kCdRate = 44100;

// One stretch of CD-format audio (16-bit, two equal channels). Levels are
// RMS in dBFS; a tone's peak is 3 dB above its RMS.
enum class Signal { Tone, Noise, Silence };

inline QByteArray cdAudio(Signal kind, double rmsDb, double seconds, unsigned seed = 1)
{
    const int frames = int(seconds * kCdRate);
    QByteArray pcm(frames * 4, '\0');
    auto *out = reinterpret_cast<qint16 *>(pcm.data());
    const double rms = 32768.0 * std::pow(10.0, rmsDb / 20.0);
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, rms);
    for (int i = 0; i < frames; ++i) {
        double v = 0;
        if (kind == Signal::Tone)
            v = rms * std::sqrt(2.0) * std::sin(2 * M_PI * 1000.0 * i / kCdRate);
        else if (kind == Signal::Noise)
            v = gauss(random);
        const auto s = qint16(std::lround(std::max(-32768.0, std::min(32767.0, v))));
        out[2 * i] = out[2 * i + 1] = s;
    }
    return pcm;
}

// `pcm` encoded by the real lame into `path`, as `lame -r - path` with
// `options` (e.g. "-b", "64") before them; false when lame failed.
inline bool encodeMp3(const QByteArray &pcm, const QString &path, const QStringList &options = {})
{
    QProcess lame;
    lame.start(QStringLiteral("lame"), QStringList{QStringLiteral("--quiet")} + options +
                                           QStringList{QStringLiteral("-r"), QStringLiteral("-"),
                                                       path});
    if (!lame.waitForStarted(10000))
        return false;
    lame.write(pcm);
    lame.closeWriteChannel();
    return lame.waitForFinished(60000) && lame.exitStatus() == QProcess::NormalExit &&
           lame.exitCode() == 0;
}

} // namespace testsupport
