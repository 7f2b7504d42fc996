// The station's program: its environment set before Qt opens anything, then
// everything else in runStation (app/station_main.cpp), which the tests
// drive the same way.
#include "app/station_main.h"

#include "app/vorarezididez.h"
#include "capture/process_launcher.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[])
{
    // Before Qt opens anything: a descriptor 0-2 left closed by the launcher
    // would otherwise become one of Qt's files.
    recording::openStandardDescriptors();
    // The windows are drawn by the processor and use no OpenGL. Left to
    // itself, Qt on X11 loads the system's OpenGL driver for the first
    // window all the same (with Mesa, its LLVM as well): some 40 ms of the
    // start-up before the first window shows, and memory, for nothing. A
    // setting made by the administrator stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // The window changes only small areas (the busy bar's chunk, the clocks)
    // several times a second, for hours. Through X's shared memory, Qt first
    // waits for a round trip to the X server before each such paint, so that
    // the server has finished reading the last one; sending the few
    // kilobytes over the connection instead costs less (with a shift and an
    // answer recording, 0.38 % of a core against 0.49-0.56 %, by
    // `bench/run.sh --only cpu`). Whoever sets the variable decides.
    // Qt reads it only as it connects to the display; the programs the
    // station starts get the environment as it was.
    const bool sharedMemoryChosen = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (!sharedMemoryChosen)
        qputenv("QT_XCB_NO_MITSHM", "1");
    // Qt's own event loop does less at each wake-up than GLib's, which the
    // station does not need: its sound-server watch runs a loop of its own
    // (with a shift and an answer recording, 0.38 % of a core against
    // 0.47 %, median of 3 by `bench/run.sh --only cpu`). Set, the variable
    // is the administrator's choice ("QT_NO_GLIB=" keeps GLib's).
    const bool loopChosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!loopChosen)
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    if (!sharedMemoryChosen)
        qunsetenv("QT_XCB_NO_MITSHM");
    if (!loopChosen)
        qunsetenv("QT_NO_GLIB");
    // Qt's own words (Yes, No, OK on the message boxes) in Russian, where
    // the system has Qt's translations installed.
    QTranslator qtWords;
    if (qtWords.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtWords);
    return runStation(QString::fromLatin1(ExampleApp::platformMarker));
}
