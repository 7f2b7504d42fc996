// What one look at a recording's level costs: CPU time of recentLevel() on
// the tail of an MP3 made by the real lame, for the window lengths the
// station uses. Run by hand; prints one line per window length.
//
//   level_cost [runs]
//   level_cost FILE.mp3    (the level of a recording: whole, and its newest 3 s)
#include "listening/level_reader.h"
#include "listening/recording_watch.h"
#include "listening/silence_watch.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// CPU per tick of the silence alarm on a file that grows by a second's
// worth of `mp3` before each tick, as a running capture's does.
void watchCost(const char *what, const QString &mp3, const QString &growing)
{
    QFile source(mp3);
    source.open(QIODevice::ReadOnly);
    const QByteArray data = source.readAll();
    QFile out(growing);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    recording::SilenceWatch watch;
    watch.start(growing, out.handle());
    QVector<double> cpu;
    const qint64 second = recording::recordingBytes(1);
    for (qint64 at = 0; at < data.size(); at += second) {
        out.write(data.mid(int(at), int(second)));
        const double before = threadCpuMs();
        watch.tick();
        cpu << threadCpuMs() - before;
    }
    std::sort(cpu.begin(), cpu.end());
    double sum = 0;
    for (double c : cpu)
        sum += c;
    std::printf("silence alarm, %s: CPU per tick median %.3f ms, mean %.3f ms, 90th percentile "
                "%.3f ms, over %d ticks\n",
                what, cpu[cpu.size() / 2], sum / cpu.size(), cpu[cpu.size() * 9 / 10],
                int(cpu.size()));
}

// 60 s of speech-like sound: a tone under loud noise, CD format, so that
// every MP3 frame carries a full load of bits.
QByteArray busyPcm()
{
    const int rate = 44100;
    QByteArray pcm(rate * 60 * 4, Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(pcm.data());
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 3000.0);
    for (int i = 0; i < rate * 60; ++i) {
        const double v = 8000.0 * std::sin(2 * M_PI * 440.0 * i / rate) + noise(random);
        out[2 * i] = out[2 * i + 1] = qint16(std::max(-32768.0, std::min(32767.0, v)));
    }
    return pcm;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QString::fromLocal8Bit(argv[1]).endsWith(QLatin1String(".mp3"))) {
        const QString path = QString::fromLocal8Bit(argv[1]);
        for (double seconds : {1e6, 3.0}) {
            const recording::AudioLevel l = recording::recentLevel(path, seconds);
            std::printf("%s: known %d, %.2f s, rms %.1f dB, peak %.1f dB, loudest frame %.1f dB\n",
                        seconds > 1e5 ? "whole" : "newest 3 s", l.known, l.seconds, l.rmsDb,
                        l.peakDb, l.loudestFrameDb);
        }
        return 0;
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    QTemporaryDir dir;
    const QString mp3 = dir.filePath(QStringLiteral("busy.mp3"));
    QProcess lame;
    lame.start(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-r"),
                                        QStringLiteral("-"), mp3});
    lame.write(busyPcm());
    lame.closeWriteChannel();
    if (!lame.waitForFinished(60000) || lame.exitCode() != 0) {
        std::fprintf(stderr, "lame failed\n");
        return 1;
    }
    QProcess silentLame;
    const QString silent = dir.filePath(QStringLiteral("silent.mp3"));
    silentLame.start(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-r"),
                                              QStringLiteral("-"), silent});
    silentLame.write(QByteArray(44100 * 4 * 60, '\0'));
    silentLame.closeWriteChannel();
    silentLame.waitForFinished(60000);
    watchCost("sound", mp3, dir.filePath(QStringLiteral("growing.mp3")));
    watchCost("silence", silent, dir.filePath(QStringLiteral("growing.mp3")));
    for (double seconds : {1.0, 2.0, 3.0, 9.0}) {
        QVector<double> cpu;
        recording::AudioLevel level;
        for (int i = 0; i < runs; ++i) {
            const double before = threadCpuMs();
            level = recording::recentLevel(mp3, seconds);
            cpu << threadCpuMs() - before;
        }
        std::sort(cpu.begin(), cpu.end());
        std::printf("window %.0f s (%.2f s decoded, rms %.1f dB): CPU per check median %.3f ms, "
                    "90th percentile %.3f ms, over %d runs\n",
                    seconds, level.seconds, level.rmsDb, cpu[cpu.size() / 2],
                    cpu[cpu.size() * 9 / 10], runs);
    }
    return 0;
}
