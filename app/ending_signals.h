#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that end a program from outside (SIGTERM at shutdown
// or logout, SIGHUP when the session goes, SIGINT) into a Qt signal on the
// GUI thread, so the station can end its recordings properly first: the
// handler itself may only write one byte into a pipe.
class EndingSignals : public QObject
{
    Q_OBJECT

public:
    explicit EndingSignals(QObject *parent = nullptr);
    ~EndingSignals() override;

    // True once one of the signals has arrived in this process, whether or
    // not anything was connected to hear of it then.
    static bool received();

signals:
    void arrived(int signalNumber);

private:
    void readPipe();
    QSocketNotifier *m_notifier = nullptr;
};
