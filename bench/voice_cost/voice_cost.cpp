// What the voice detector finds and what it costs: each kind of sound the
// tests play (tests/sound/voice-fixture.sh), encoded by the real lame as the
// station's captures are, judged whole by the station's VoiceListener.
// Prints one line per kind: seconds of speech found against the speaking
// time the fixture knows, the speech's level over the background, and the
// thread's CPU per second of audio. bench/run.sh runs it; by hand:
//
//   voice_cost [SECONDS]     (each sound SECONDS long; 120 unless given)
#include "listening/voice_survey.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Makes the kind of sound as an MP3; the speaking time it holds, or -1.
double makeMp3(const QString &kind, int seconds, const QString &mp3)
{
    const QString wav = mp3 + QStringLiteral(".wav");
    QProcess fixture;
    fixture.start(QStringLiteral(STATION_VOICE_FIXTURE),
                  {kind, QString::number(seconds), wav});
    if (!fixture.waitForFinished(120000) || fixture.exitCode() != 0)
        return -1;
    const double spoken = QString::fromUtf8(fixture.readAllStandardOutput()).trimmed().toDouble();
    QProcess lame;
    lame.start(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"),
                                        QStringLiteral("128"), wav, mp3});
    if (!lame.waitForFinished(120000) || lame.exitCode() != 0)
        return -1;
    return spoken;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 120;
    QTemporaryDir dir;

    double before = threadCpuMs();
    recording::VoiceListener listener;
    listener.ofMp3Data(QByteArray(1, '\0')); // makes the decoder too
    std::printf("voice detector: made in %.1f ms of CPU\n", threadCpuMs() - before);

    for (const char *kind : {"speech", "speech-pauses", "speech-noise", "speech-drowned", "hum",
                             "pink", "room", "speech-then-hum"}) {
        const QString mp3 = dir.filePath(QLatin1String(kind) + QStringLiteral(".mp3"));
        const double spoken = makeMp3(QLatin1String(kind), seconds, mp3);
        if (spoken < 0) {
            std::printf("%s: could not be made\n", kind);
            return 1;
        }
        before = threadCpuMs();
        const recording::VoiceFigures figures = listener.ofFile(mp3);
        const double cpu = threadCpuMs() - before;
        std::printf("%s: %.1f s judged, speech found %.1f s (%.0f %%) against %.1f s spoken "
                    "(%.0f %%): %+.1f %%; %.1f dB over the background; CPU %.2f ms per second "
                    "of audio\n",
                    kind, figures.seconds, figures.voiceSeconds,
                    100 * figures.voiceSeconds / figures.seconds, spoken,
                    100 * spoken / figures.seconds,
                    spoken > 0 ? 100 * (figures.voiceSeconds - spoken) / spoken : 0.0,
                    figures.overBackgroundDb, cpu / figures.seconds);
    }
    return 0;
}
