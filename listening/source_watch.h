#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

#include <sys/types.h>

namespace recording {

// A PulseAudio source (an input) as the volume control shows it.
struct InputSource {
    QString name;        // the server's name, e.g. "alsa_input.usb-...analog-stereo"
    QString description; // what the operator reads, e.g. "Гарнитура USB"
    bool muted = false;
    int volumePercent = 0; // the loudest channel, 100 = the device's normal level
    bool monitor = false;  // records what an output plays, not a microphone
    bool unplugged = false; // its active port reports nothing plugged in

    bool operator==(const InputSource &o) const
    {
        return name == o.name && description == o.description && muted == o.muted &&
               volumePercent == o.volumePercent && monitor == o.monitor &&
               unplugged == o.unplugged;
    }
    bool operator!=(const InputSource &o) const { return !(*this == o); }
};

// Below this volume a voice across the table no longer records intelligibly.
constexpr int quietVolumePercent = 10;

// Watches the PulseAudio server for the inputs that the station's captures
// record from. A capture program (arecord through the ALSA pulse plugin,
// ffmpeg with its pulse input) is a client of the server; each of its
// streams is a source-output carrying the program's process id, which the
// station knows from its launcher.
//
// The server is talked to through libpulse in a thread of its own (its
// threaded main loop), so that a slow or hung server can never hold up the
// window; what it learns comes back to this object's thread as a queued
// call, and `changed` is emitted there. Between events it costs nothing: it
// subscribes to changes of the sources, the source-outputs and the server
// and sleeps until one comes. When the server goes, it tries again every
// two seconds, and lists everything afresh once it is back.
//
// Where no server answers, nothing is known: connected() stays false and
// every capture's input is unknown. The station then records as before.
class SourceWatch : public QObject
{
    Q_OBJECT

public:
    explicit SourceWatch(QObject *parent = nullptr);
    ~SourceWatch() override;

    // Connects to the server that PULSE_SERVER (or the session) names.
    void start();

    // The server answers and everything on it has been listed.
    bool connected() const { return m_connected; }
    // How many times the watcher has found the server after losing it.
    int reconnections() const { return m_reconnections; }

    // The input that the capture of process `pid` records from now; false
    // when that capture has no stream on the server (not yet, or no more).
    bool inputOf(pid_t pid, InputSource *input) const;
    // The input it recorded from when last seen, also after it ended.
    bool lastInputOf(pid_t pid, InputSource *input) const;
    // Where a capture of the "default" device would record from now.
    bool defaultInput(InputSource *input) const;
    // The source of this name exists on the server now.
    bool hasSource(const QString &name) const;

signals:
    // Something about the server, its sources or the captures' streams
    // has changed.
    void changed();

public:
    // What the server thread hands over after each change.
    struct Snapshot {
        bool connected = false;
        QMap<QString, InputSource> sources; // by name
        QString defaultSource;
        QMap<pid_t, QString> captures; // process id -> name of the source it records
    };

private:
    void take(const Snapshot &snapshot);

    struct Loop;
    std::unique_ptr<Loop> m_loop;
    Snapshot m_now;
    QMap<pid_t, InputSource> m_lastSeen;
    bool m_connected = false;
    bool m_everConnected = false;
    int m_reconnections = 0;
};

} // namespace recording
