#include "app/station_main.h"

#include "app/ending_signals.h"
#include "app/station_lock.h"
#include "app/vorarezididez.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

// The window whose recordings an exit must finish; null outside runStation.
// Read by whichever thread exits or raises a fatal error.
std::atomic<ExampleApp *> g_window{nullptr};
std::atomic<bool> g_displayLost{false};
QtMessageHandler g_previousHandler = nullptr;

void endAtExit()
{
    if (ExampleApp *window = g_window.load())
        window->end_at_exit(g_displayLost ? RecordingSession::EndReason::DisplayLost
                                          : RecordingSession::EndReason::Exit);
}

// Qt reports a fatal error (qFatal, its own or a library's) through the
// message handler and aborts when the handler returns: the last moment at
// which the recordings can be finished. It runs on the thread that raised
// it, which may be any. Qt's X11 platform says so when the display is lost,
// just before it calls exit().
void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_previousHandler)
        g_previousHandler(type, context, text);
    if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke")))
        g_displayLost = true;
    if (type == QtFatalMsg)
        endAtExit();
}

// The event loop is over and the window about to go. Its destructors wait
// for the save worker; one that a disk holds past the bound is not waited
// for: the log says what is left, which the next start finishes, and the
// program leaves at once.
int leaveOnceSaved(ExampleApp &window)
{
    if (window.savingDoneWithin(RecordingSession::endingBoundMs()))
        return 0;
    std::fflush(nullptr);
    _exit(0);
}

} // namespace

int runStation(const QString &marker, const std::function<void(ExampleApp &)> &ready)
{
    // Before anything is touched: a second station must not stop, overwrite
    // or recover the first one's recordings.
    StationLock lock;
    if (!lock.claim())
        return 1;

    // Connected before the first box opens: a logout or shutdown during
    // start-up closes the box in the way, and the station ends as soon as
    // its window exists rather than waiting for an answer nobody gives.
    EndingSignals endings;
    const QMetaObject::Connection early =
        QObject::connect(&endings, &EndingSignals::arrived, [] {
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
        });

    // The X11 connection lost (Qt calls exit), or a library giving up.
    static const bool exitHandled = std::atexit(endAtExit) == 0;
    Q_UNUSED(exitHandled)
    g_previousHandler = qInstallMessageHandler(onMessage);
    struct Forget {
        ~Forget()
        {
            g_window = nullptr;
            qInstallMessageHandler(g_previousHandler);
        }
    } forget;

    ExampleApp window(marker, nullptr, lock.state() == StationLock::State::Taken);
    if (!window.passedPlatformGate())
        return 1;
    g_window = &window;
    QObject::disconnect(early);
    QObject::connect(&endings, &EndingSignals::arrived, &window, &ExampleApp::end_on_signal);
    QObject::connect(&window, &ExampleApp::ended, qApp, [] { QApplication::exit(0); });
    if (EndingSignals::received()) {
        // Ended while it started: the window is never shown, and `ended`
        // comes from the event loop once there is nothing left to wait for.
        window.end_on_signal();
        QApplication::exec();
        return leaveOnceSaved(window);
    }
    window.show();
    if (ready)
        ready(window);
    QApplication::exec();
    return leaveOnceSaved(window);
}

#ifndef VORAREZIDIDEZ_NO_MAIN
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
#endif
