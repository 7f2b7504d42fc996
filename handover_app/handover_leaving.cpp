// The hand-over window's leaving: the work on its thread is cancelled and
// awaited a bounded time, and a medium that hangs it does not hold the
// program for ever.
#include "handover_app/handover_window.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QMutexLocker>
#include <QProcess>
#include <QThread>

#include <climits>
#include <cstdio>
#include <unistd.h>

namespace handover {

HandoverWindow::~HandoverWindow()
{
    m_cancel = true;
    if (m_thread) {
        m_thread->wait(ULONG_MAX);
        delete m_thread;
    }
    if (m_player)
        m_player->kill(); // the player this window started, by its own handle
}

void HandoverWindow::closeEvent(QCloseEvent *event)
{
    if (m_thread) {
        // A copy cut short stays marked unfinished; the window goes once the
        // thread has stopped at its next block, which a working medium
        // reaches within a second or two.
        m_cancel = true;
        if (!m_thread->wait(closeWaitMs))
            leaveWithWorkRunning();
    }
    event->accept();
}

void HandoverWindow::leaveWithWorkRunning()
{
    // A stick whose driver hangs holds the work in a read or write that no
    // cancel reaches; the window must not wait for it for ever. The copy it
    // leaves has no sheet and is marked unfinished, and the verification
    // refuses it, so ending the program here loses nothing that was vouched
    // for.
    QString stage;
    {
        QMutexLocker lock(&m_stageLock);
        stage = m_stage;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Внимание!"),
                    QStringLiteral("Программа закрывается, не дождавшись конца работы "
                                   "«%1»: носитель или диск не отвечает.")
                        .arg(stage),
                    QMessageBox::Ok, this);
    box.setInformativeText(
        QStringLiteral("Незаконченная копия на носителе не годится для сдачи: листа сдачи "
                       "в ней нет. Выньте носитель, вставьте его снова и запишите копию "
                       "заново. Работа не остановилась за %1 с после закрытия окна.")
            .arg(closeWaitMs / 1000));
    box.exec();
    // The work's thread cannot be joined, and Qt ends a process whose
    // running thread is destroyed; leave at once instead.
    std::fflush(nullptr);
    ::_exit(leftWorkRunningStatus);
}

} // namespace handover
