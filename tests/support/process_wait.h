#pragma once

// Waiting in a test for a program the test started, while the test's own
// events keep being processed (a box to answer, a notifier to hear).

#include "capture/process_launcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace testsupport {

// True once the process has ended; false when `timeoutMs` passed first.
inline bool waitForExit(const recording::ProcessHandle &process, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (!process.alive())
            return true;
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(left, 20)));
    }
}

} // namespace testsupport
