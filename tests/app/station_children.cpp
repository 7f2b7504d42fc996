// The test program's child modes: the station started again as a process of
// its own, for the faults that end or restart a whole station.
#include "app/fault_support.h"

#include "app/station_main.h"
#include "capture/notifier_connect.h"
#include "support/child_word.h"

#include <QSocketNotifier>

#include <unistd.h>

namespace testsupport {

namespace {

// The station as a process of its own, made by the station's own start-up
// (runStation): one answer stopped and reported, a second one running. A
// line "FATAL" or "EXIT" on its standard input then ends it the way a
// library's qFatal() or exit() would.
int runStationChild()
{
    RealPath path;
    Station s{Station::WindowLater{}};
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    recording::onActivated(&input, &input, [] {
        char line[16] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0)
            return;
        if (qstrncmp(line, "FATAL", 5) == 0)
            qFatal("a library gives up");
        if (qstrncmp(line, "EXIT", 4) == 0)
            ::exit(3);
    });
    const int code = runStation(s.marker.path(), [&](ExampleApp &window) {
        s.app.reset(&window);
        ExampleApp &a = *s.app;
        realReady(s);
        childCheck("the sound test");
        startShift(s, QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("14"));
        startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Иванов Иван"));
        childCheck(waitForSound(s, a.LabelStudentFileAddress, 1.5), "the first answer's sound");
        stopAnswer(s);
        QTest::qWait(1100); // the next answer's file gets another second in its name
        startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), true);
        childCheck(waitForSound(s, a.LabelStudentFileAddress, 1), "the second answer's sound");
        s.app.release();
        fputs("ANSWERING\n", stdout);
        fflush(stdout);
    });
    // Straight out, as the station leaves: the fixture's clean-up would end
    // whatever the station failed to.
    _exit(code);
}

// The station as a process of its own, recording an answer whose name was
// pasted with a line break in it: says ANSWERING, then stops the answer as
// the operator does once a line "STOP" comes on its standard input.
int runLineBreakChild()
{
    RealPath path;
    Station s{Station::WindowLater{}};
    ExampleApp *station = nullptr;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    recording::onActivated(&input, &input, [&] {
        char line[16] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0 || !station)
            return;
        if (qstrncmp(line, "STOP", 4) == 0) {
            s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"),
                           QMessageBox::Yes);
            click(station->BtnStopStudentRecord);
        }
    });
    const int code = runStation(s.marker.path(), [&](ExampleApp &window) {
        s.app.reset(&window);
        realReady(s);
        startShift(s, QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("14"));
        startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров\nПётр"));
        if (waitForSound(s, window.LabelStudentFileAddress, 1.5)) {
            station = &window;
            fputs("ANSWERING\n", stdout);
            fflush(stdout);
        }
        s.app.release();
    });
    _exit(code);
}

// A second start while the first station records: says REFUSED when the
// start-up refused it with the box that tells the operator so.
int runSecondStart()
{
    Station s{Station::WindowLater{}};
    s.boxes.answer(QStringLiteral("Программа записи уже открыта"), QMessageBox::Ok);
    const int code = runStation(s.marker.path(), [](ExampleApp &) {
        childCheck("the start-up");
        fputs("STARTED\n", stdout);
        fflush(stdout);
        _exit(0);
    });
    childCheck("the refused start");
    if (code == 1 && s.boxes.seenTexts().join(QString()).contains(QStringLiteral("уже открыта")))
        fputs("REFUSED\n", stdout);
    fflush(stdout);
    _exit(code);
}

// A start whose recovery box stays open, to be killed in the middle.
int runRecoverChild()
{
    RealPath path;
    Station s{Station::WindowLater{}};
    s.boxes.answer(QStringLiteral("остановлены и сохранены"), QMessageBox::Ok, [] { return false; });
    _exit(runStation(s.marker.path()));
}

// A start whose notice stays open: says NOTICE once it is up.
int runStartupChild()
{
    testsupport::ModalAnswerer boxes;
    FakeMarker marker;
    boxes.answer(QStringLiteral("Перед началом тестовой записи"), QMessageBox::Ok, [] {
        static bool said = false;
        if (!said) {
            fputs("NOTICE\n", stdout);
            fflush(stdout);
            said = true;
        }
        return false;
    });
    _exit(runStation(marker.path(), [](ExampleApp &) {
        childCheck("the start-up");
        fputs("WINDOW\n", stdout);
        fflush(stdout);
    }));
}

// A station in the middle of its sound test, capturing: says TESTING.
int runSoundTestChild()
{
    RealPath path;
    Station s{Station::WindowLater{}};
    _exit(runStation(s.marker.path(), [&](ExampleApp &window) {
        s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
        click(window.BtnStartTestRecord);
        childCheck(QTest::qWaitFor(
                       [&] {
                           return QFileInfo(window.disk.testRecordingPath()).size() >=
                                  kSecondOfSound;
                       },
                       10000),
                   "the sound test's first second");
        fputs("TESTING\n", stdout);
        fflush(stdout);
    }));
}

} // namespace

int runStationChildMode(const QByteArray &mode)
{
    if (mode == "--station-child")
        return runStationChild();
    if (mode == "--line-break-child")
        return runLineBreakChild();
    if (mode == "--second-start")
        return runSecondStart();
    if (mode == "--recover-child")
        return runRecoverChild();
    if (mode == "--sound-test-child")
        return runSoundTestChild();
    if (mode == "--startup-child")
        return runStartupChild();
    return -1;
}

} // namespace testsupport
