#include "app/station_main.h"

#include "app/ending_signals.h"
#include "app/station_lock.h"
#include "app/vorarezididez.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>

namespace {

// The window whose recordings an exit must finish; null outside runStation.
ExampleApp *g_window = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void endAtExit()
{
    if (g_window)
        g_window->end_at_exit();
}

// Qt reports a fatal error (qFatal, its own or a library's) through the
// message handler and aborts when the handler returns: the last moment at
// which the recordings can be finished.
void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_previousHandler)
        g_previousHandler(type, context, text);
    if (type == QtFatalMsg)
        endAtExit();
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
        return 0;
    }
    window.show();
    if (ready)
        ready(window);
    QApplication::exec();
    return 0;
}
