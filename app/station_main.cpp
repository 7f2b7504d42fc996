#include "app/station_main.h"

#include "app/ending_signals.h"
#include "app/station_lock.h"
#include "app/vorarezididez.h"

#include <QApplication>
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
