#pragma once

// A PulseAudio server playing the tone, for one test alone: muting, moving
// or taking away its inputs disturbs no other test. Whatever records from
// the default device reaches it for the life of the object.

#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

inline const QString &systemPath()
{
    static const QString path = QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    return path;
}

// A tool of the machine's, whatever the test has put on its own PATH. Its
// exit status, or -1 when it did not finish; its output into `output`.
inline int runTool(const QString &program, const QStringList &arguments,
                   QString *output = nullptr)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), systemPath());
    tool.setProcessEnvironment(env);
    if (!output)
        tool.setStandardOutputFile(QProcess::nullDevice());
    const QString found =
        program.startsWith(QLatin1Char('/'))
            ? program
            : QStandardPaths::findExecutable(program, systemPath().split(QLatin1Char(':')));
    tool.start(found, arguments);
    if (!tool.waitForFinished(30000))
        return -1;
    if (output)
        *output = QString::fromUtf8(tool.readAllStandardOutput());
    if (tool.exitCode() != 0)
        qWarning("%s: %s", qPrintable(program), tool.readAllStandardError().constData());
    return tool.exitCode();
}

class PrivatePulse
{
public:
    PrivatePulse()
        : m_dir(QStringLiteral("/tmp/station-pulse-XXXXXX")),
          m_started(sandbox(QStringLiteral("start"))),
          m_server("PULSE_SERVER", "unix:" + QFile::encodeName(m_dir.path()) + "/native")
    {
    }
    ~PrivatePulse() { sandbox(QStringLiteral("stop")); }
    bool started() const { return m_started; }

    // The default source (the null sink's monitor) muted or not, as an
    // operator's mute button or a pulled plug would leave it.
    bool mute(bool on)
    {
        return pactl({QStringLiteral("set-source-mute"), QStringLiteral("null.monitor"),
                      on ? QStringLiteral("1") : QStringLiteral("0")});
    }
    // Nothing plays any more into the sink whose monitor is recorded.
    bool stopTone()
    {
        return pactl({QStringLiteral("unload-module"), QStringLiteral("module-sine")});
    }
    // The server ends, as when it crashes, and a new one takes its place.
    bool stop() { return sandbox(QStringLiteral("stop")); }
    bool restart() { return sandbox(QStringLiteral("start")); }

    bool pactl(QStringList arguments, QString *output = nullptr)
    {
        arguments.prepend(QStringLiteral("unix:") + m_dir.path() + QStringLiteral("/native"));
        arguments.prepend(QStringLiteral("-s"));
        return runTool(QStringLiteral("pactl"), arguments, output) == 0;
    }
    // The index of the loaded module whose arguments contain `fragment`,
    // e.g. "sink_name=null "; empty when there is none.
    QString moduleWith(const QString &fragment)
    {
        QString list;
        if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")},
                   &list))
            return QString();
        for (const QString &line : list.split(QLatin1Char('\n')))
            if ((line + QLatin1Char(' ')).contains(fragment))
                return line.section(QLatin1Char('\t'), 0, 0);
        return QString();
    }

private:
    bool sandbox(const QString &action)
    {
        return runTool(QStringLiteral(STATION_TEST_SOURCE_DIR "/sound/pulse-sandbox.sh"),
                       {action, m_dir.path()}) == 0;
    }
    QTemporaryDir m_dir;
    bool m_started;
    EnvOverride m_server;
};

} // namespace testsupport
