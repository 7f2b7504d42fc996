#include "app/ending_signals.h"

#include "capture/notifier_connect.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int pipeFds[2] = {-1, -1};
volatile sig_atomic_t anyArrived = 0;
const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signalNumber)
{
    const int saved = errno;
    anyArrived = 1;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (write(pipeFds[1], &byte, 1) < 0) {
        // The pipe is full: a signal is already waiting to be handled.
    }
    errno = saved;
}

} // namespace

EndingSignals::EndingSignals(QObject *parent) : QObject(parent)
{
    if (pipeFds[0] < 0 && pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    recording::onActivated(m_notifier, this, [this] { readPipe(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kEndingSignals)
        sigaction(sig, &action, nullptr);
}

bool EndingSignals::received()
{
    return anyArrived != 0;
}

EndingSignals::~EndingSignals()
{
    // Back to the default: a signal after this object is gone ends the
    // program at once, as it would have before.
    for (int sig : kEndingSignals)
        signal(sig, SIG_DFL);
}

void EndingSignals::readPipe()
{
    unsigned char byte = 0;
    while (read(pipeFds[0], &byte, 1) == 1)
        emit arrived(byte);
}
