#pragma once

// What the fault tests share: the station started again as a child process
// of the test program in one of its child modes (station_children.cpp), the
// test program's own start, and the looks at what a station left behind.

#include "app/real_station.h"
#include "support/private_mounts.h"

#include <QProcess>
#include <QtTest>

#include <memory>

namespace testsupport {

// True when the test runs in a mount namespace of its own and may mount.
bool canMount();

// The test program's own file, recorded before it left the machine's mount
// namespace: in a chroot, /proc/self/exe names the host's path after that.
QString testProgram();

// The PulseAudio sandbox script, run with the machine's PATH whatever the
// test has put on its own.
int pulseSandbox(const QString &action, const QString &dir);

// Texts of the boxes seen since `from`.
QString textsSince(const ModalAnswerer &boxes, int from);

// The station in a process of its own (this test program started again in
// child `mode`, see station_children.cpp); true once it has said `until`.
// By default it answers its first student and records the second. Its
// standard error is left to the test's.
bool startStationChild(QProcess &child, const QString &mode = QStringLiteral("--station-child"),
                       const QByteArray &until = "ANSWERING",
                       const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// The journal beside `report` has one "end" record for each of the shift's
// three recordings (the shift and two answers), each with the hash, size
// and length of its file as it is now; `recovered` of them were written by
// a later start after a crash.
void checkJournalEnds(const QString &report, int recovered);

QString recordingsOf(const TempHome &home);
// The answers' files of class 9 А, oldest first.
QStringList answerFiles(const TempHome &home);
// The shift's report and recording in `home`.
QString reportOf(const TempHome &home);
QString shiftOf(const TempHome &home);

// The station's programs still running, by name; empty when none is.
QString capturesRunning();

// Where descriptor `fd` of `pid` leads.
QString descriptorTarget(int pid, int fd);

// lame finished the file, as it does at the end of its input, rather than
// being cut off: its first frame carries the summary ("Info") written last.
bool finishedByLame(const QString &path);

// A child mode of the test program, run to its end; -1 when `mode` is none.
int runStationChildMode(const QByteArray &mode);

// The start of every fault test program, made before Qt starts any thread:
// a child started in one of the modes above gets its descriptors and a
// temporary folder in its test's home; the test itself a mount namespace of
// its own and a scratch home where the password database puts it.
class FaultTestStart
{
public:
    FaultTestStart(int argc, char **argv);
    ~FaultTestStart();
    const QByteArray &mode() const { return m_mode; }
    bool child() const { return m_child; }

private:
    QByteArray m_mode;
    bool m_child = false;
    std::unique_ptr<Tmpfs> m_ownHome;
};

// main() of a fault test program with the test class `Tests`.
template <typename Tests>
int faultTestMain(int argc, char **argv)
{
    FaultTestStart start(argc, argv);
    QApplication app(argc, argv);
    // The parent's temporary HOME came with the environment.
    if (start.child())
        return runStationChildMode(start.mode());
    Tests tests;
    return QTest::qExec(&tests, argc, argv);
}

} // namespace testsupport
