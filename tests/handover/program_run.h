#pragma once

// The hand-over program, or a tool, run as the technician runs it: its exit
// status and everything it printed.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

struct ProgramRun {
    int status = -1; // -1: it crashed or did not end within five minutes
    QString out, err;
};

// What a program that has ended left: its status and its output.
inline ProgramRun runOf(QProcess &p)
{
    ProgramRun r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline ProgramRun runProgram(const QString &program, const QStringList &args,
                             const QString &folder = QString())
{
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, args);
    if (!p.waitForFinished(300000))
        return {};
    return runOf(p);
}

} // namespace testsupport
