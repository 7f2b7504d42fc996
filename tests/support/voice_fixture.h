#pragma once

// Speech, noise and hum for the voice tests (tests/sound/voice-fixture.sh),
// and a player that feeds them into the null sink of the test's PulseAudio
// server, whose monitor the captures record.

#include "support/private_pulse.h"

namespace testsupport {

// Makes `seconds` of the sound `kind` as "<folder>/<kind>.wav" (once: a
// file already there is taken as it is) and gives its path, empty when it
// could not be made; the fixture's speaking time goes into `spoken`.
inline QString voiceFixture(const QString &folder, const QString &kind, int seconds,
                            double *spoken = nullptr)
{
    const QString wav = folder + QLatin1Char('/') + kind + QStringLiteral(".wav");
    const QString said = wav + QStringLiteral(".spoken");
    if (!QFileInfo::exists(wav)) {
        QString out;
        if (runTool(QStringLiteral(STATION_TEST_SOURCE_DIR "/sound/voice-fixture.sh"),
                    {kind, QString::number(seconds), wav}, &out) != 0)
            return QString();
        QFile note(said);
        if (!note.open(QIODevice::WriteOnly) || note.write(out.toUtf8()) < 0)
            return QString();
    }
    QFile note(said);
    if (spoken && note.open(QIODevice::ReadOnly))
        *spoken = QString::fromUtf8(note.readAll()).trimmed().toDouble();
    return wav;
}

// A sound of voiceFixture's, made at once in a folder of its own; `wav` is
// empty when it could not be made.
struct VoiceFile {
    VoiceFile(const QString &kind, int seconds) : wav(voiceFixture(dir.path(), kind, seconds)) {}
    QTemporaryDir dir;
    const QString wav;
};

// Plays a WAV into the null sink of the server that PULSE_SERVER names,
// for as long as the object lives or the sound lasts.
class SinkPlayer
{
public:
    explicit SinkPlayer(const QString &wav)
    {
        m_player.start(QStandardPaths::findExecutable(QStringLiteral("paplay"),
                                                      systemPath().split(QLatin1Char(':'))),
                       {QStringLiteral("--device=null"), wav});
    }
    ~SinkPlayer()
    {
        m_player.kill();
        m_player.waitForFinished(5000);
    }
    bool started() { return m_player.waitForStarted(5000); }

private:
    QProcess m_player;
};

} // namespace testsupport
