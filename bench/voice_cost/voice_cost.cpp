// What the voice detector finds and what it costs: each kind of sound the
// tests play (tests/sound/voice-fixture.sh), encoded by the real lame as the
// station's captures are, judged whole by the station's VoiceListener.
// Prints one line per kind: seconds of speech found against the speaking
// time the fixture knows, the speech's level over the background, and the
// thread's CPU per second of audio, in all and for the second test of the
// detector's voice alone (listening/speech_cues.h: the cues read from the
// same audio, decoded once more by sox, with the detector's verdicts, each
// frame's reading timed on its own). bench/run.sh runs it; by hand:
//
//   voice_cost [SECONDS]     (each sound SECONDS long; 120 unless given)
#include "listening/speech_cues.h"
#include "listening/voice_survey.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <vector>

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

// The thread's CPU per second of audio of reading the speech cues alone,
// from the WAV decoded to the detector's format; -1 when sox failed.
double cuesCpuPerSecond(const QString &wav)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), {wav, QStringLiteral("-t"), QStringLiteral("raw"),
                                      QStringLiteral("-r"), QStringLiteral("16000"),
                                      QStringLiteral("-c"), QStringLiteral("1"),
                                      QStringLiteral("-b"), QStringLiteral("16"),
                                      QStringLiteral("-e"), QStringLiteral("signed"),
                                      QStringLiteral("-")});
    if (!sox.waitForFinished(120000) || sox.exitCode() != 0)
        return -1;
    const QByteArray raw = sox.readAllStandardOutput();
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    const int frame = recording::VoiceDetector::frameSamples;
    const int frames = int(raw.size() / 2 / frame);
    recording::CueReader reader;
    recording::VoiceDetector detector; // its verdicts decide which frames are searched for a pitch
    double cpu = 0;
    double sink = 0;
    for (int i = 0; i < frames; ++i) {
        const bool voice = detector.isVoice(samples + i * frame);
        const double before = threadCpuMs();
        sink += reader.read(samples + i * frame, frame, voice).bandDb;
        cpu += threadCpuMs() - before;
    }
    return sink == 1 ? 0 : cpu / (frames / 100.0);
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

    for (const char *kind :
         {"speech", "speech-pauses", "speech-noise", "speech-drowned", "two-voices", "whisper",
          "far", "speech-fan", "hum", "hum-quiet", "hum-loud", "hum-beats", "music", "pluck", "fan",
          "radio", "pink", "room", "speech-then-hum"}) {
        const QString mp3 = dir.filePath(QLatin1String(kind) + QStringLiteral(".mp3"));
        const double spoken = makeMp3(QLatin1String(kind), seconds, mp3);
        if (spoken < 0) {
            std::printf("%s: could not be made\n", kind);
            return 1;
        }
        before = threadCpuMs();
        const recording::VoiceFigures figures = listener.ofFile(mp3);
        const double cpu = threadCpuMs() - before;
        const double cues = cuesCpuPerSecond(mp3 + QStringLiteral(".wav"));
        std::printf("%s: %.1f s judged, speech found %.1f s (%.0f %%) against %.1f s spoken "
                    "(%.0f %%): %+.1f %%; %.1f dB over the background; CPU %.2f ms per second "
                    "of audio, of it %.2f ms for the second test\n",
                    kind, figures.seconds, figures.voiceSeconds,
                    100 * figures.voiceSeconds / figures.seconds, spoken,
                    100 * spoken / figures.seconds,
                    spoken > 0 ? 100 * (figures.voiceSeconds - spoken) / spoken : 0.0,
                    figures.overBackgroundDb, cpu / figures.seconds, cues);
    }
    return 0;
}
