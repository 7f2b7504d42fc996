/*
 * Checks the copies of shifts on a medium on a worker thread and shows a table row for each as its
 * verdict arrives. The worker does not touch the widgets: it posts verdicts, then the totals, to
 * the dialog's thread as queued calls. Going the other way there is only the atomic m_cancel,
 * which the check is given a pointer to. The worker uses the dialog through a captured pointer, so
 * the destructor must see the thread end before the members go.
 */
#include "handover_app/copies_dialog.h"

#include "handover/size_text.h"
#include "handover_app/handover_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <unistd.h>

namespace handover {

CopiesDialog::CopiesDialog(const QString &root, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Проверка носителя"));
    auto *layout = new QVBoxLayout(this);
    m_status = new QLabel(QStringLiteral("Копии смен ищутся и читаются с носителя…"), this);
    m_status->setObjectName(QStringLiteral("LabelCopiesStatus"));
    m_status->setWordWrap(true);
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("TableCopies"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Копия"), QStringLiteral("Смена"),
                                        QStringLiteral("Файлы"), QStringLiteral("Итог"),
                                        QStringLiteral("Отпечаток")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_close = new QPushButton(QStringLiteral("Отмена"), this);
    m_close->setObjectName(QStringLiteral("BtnCopiesClose"));
    connect(m_close, &QPushButton::clicked, this, &CopiesDialog::reject);
    layout->addWidget(m_status);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_close, 0, Qt::AlignRight);
    resize(900, 420);

    // Each copy's verdict and the totals come back as values, queued to
    // this box's thread.
    m_thread = QThread::create([this, root] {
        const recording::CopiesTotals totals = recording::checkCopies(
            root, recording::readersFor(root),
            [this](const recording::CopyVerdict &v) {
                // The verdict is captured by value because the queued call runs later, when the
                // reference given to the callback may no longer hold. Calls queued to one object
                // run in the order they were posted, so finish() comes after the rows.
                QMetaObject::invokeMethod(this, [this, v] { addCopy(v); }, Qt::QueuedConnection);
            },
            &m_cancel);
        QMetaObject::invokeMethod(this, [this, totals] { finish(totals); },
                                  Qt::QueuedConnection);
    });
    m_thread->start();
}

CopiesDialog::~CopiesDialog()
{
    // Raised before the wait, otherwise a box destroyed in mid-check would wait for the whole
    // medium to be read.
    m_cancel = true;
    // As the window's own close: a stick whose driver hangs holds a read no
    // cancel reaches, and the program must not wait for it for ever.
    if (!m_thread->wait(HandoverWindow::closeWaitMs)) {
        std::fputs("vorarezididez-handover: проверка носителя не остановилась: носитель не "
                   "отвечает; программа закрыта.\n",
                   stderr);
        // _exit() skips the stdio flush that a normal exit does, so the open streams are flushed
        // by hand first.
        std::fflush(nullptr);
        ::_exit(HandoverWindow::leftWorkRunningStatus);
    }
    delete m_thread;
}

void CopiesDialog::reject()
{
    m_cancel = true; // the rows so far stay; the box closes at once
    QDialog::reject();
}

void CopiesDialog::addCopy(const recording::CopyVerdict &v)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    // A verdict without a room leaves the shift cell blank instead of showing a text with empty
    // places in it.
    const QString what = v.room.isEmpty() ? QString()
                                          : QStringLiteral("кабинет %1, смена %2, поток %3, %4")
                                                .arg(v.room, v.shift, v.stream, v.date);
    const QStringList cells = {v.copy, what, recording::copyFigures(v.files, v.bytes),
                               v.verdictText(), v.fingerprint};
    for (int c = 0; c < cells.size(); ++c) {
        auto *item = new QTableWidgetItem(cells[c]);
        item->setToolTip(cells[c]);
        // The table takes ownership of the item, so nothing here deletes it.
        m_table->setItem(row, c, item);
    }
    ++m_copies;
    // Adds 1 for a copy that is not whole and 0 otherwise: after verdicts whole, broken, whole the
    // status shows 3 checked, 1 not in order.
    m_notWhole += !v.whole;
    m_status->setText(QStringLiteral("Проверено копий: %1, из них не в порядке: %2. Проверка "
                                     "идёт…")
                          .arg(m_copies)
                          .arg(m_notWhole));
}

void CopiesDialog::finish(const recording::CopiesTotals &totals)
{
    m_running = false;
    m_close->setText(QStringLiteral("Закрыть"));
    // Cancellation is tested first: a check stopped before its first copy also has zero copies,
    // and must not be reported as a medium without copies. Likewise zero copies must be ruled out
    // before the last branch, which says that all are in order.
    if (totals.cancelled)
        m_status->setText(QStringLiteral("Проверка носителя отменена. ") +
                          recording::copiesTotalsText(totals));
    else if (totals.copies == 0)
        m_status->setText(QStringLiteral("На носителе нет ни одной копии смены. Выберите "
                                         "флешку или папку, куда записывали копии."));
    else if (totals.notWhole > 0)
        m_status->setText(QStringLiteral("Не все копии в порядке: сдавать копии с пометкой "
                                         "«НЕ В ПОРЯДКЕ» нельзя, запишите их заново. ") +
                          recording::copiesTotalsText(totals));
    else
        m_status->setText(QStringLiteral("Все копии на носителе в порядке. ") +
                          recording::copiesTotalsText(totals));
}

} // namespace handover
