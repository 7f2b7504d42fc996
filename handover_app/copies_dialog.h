#pragma once

#include "handover/copies_check.h"

#include <QDialog>

#include <atomic>

class QLabel;
class QPushButton;
class QTableWidget;
class QThread;

namespace handover {

// "Проверить носитель": every copy of a shift on a stick (or below a
// folder), read from the medium as `--verify` reads them, a row per copy as
// it finishes. The same check as the command line's, on a thread of its
// own; closing the box cancels it.
class CopiesDialog : public QDialog
{
    Q_OBJECT
public:
    // The table's columns.
    enum Column { ColumnCopy, ColumnWhat, ColumnFiles, ColumnVerdict, ColumnFingerprint,
                  ColumnCount };

    CopiesDialog(const QString &root, QWidget *parent = nullptr);
    ~CopiesDialog() override;

    bool running() const { return m_running; }
    QTableWidget *table() const { return m_table; }

protected:
    void reject() override;

private:
    void addCopy(const recording::CopyVerdict &v);
    void finish(const recording::CopiesTotals &totals);

    QTableWidget *m_table;
    QLabel *m_status;
    QPushButton *m_close;
    QThread *m_thread = nullptr;
    std::atomic_bool m_cancel{false};
    bool m_running = true;
    int m_copies = 0, m_notWhole = 0;
};

} // namespace handover
