#pragma once

#include "handover/bag_export.h"
#include "handover/shift_check.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QThread;

namespace handover {

// The hand-over's own small window: choose a shift, see its check, choose
// a drive or a folder, write the copy and verify it. Reading and hashing
// run on a thread of their own; the window only shows their progress.
class HandoverWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HandoverWindow(const QString &recordingsFolder, QWidget *parent = nullptr);
    ~HandoverWindow() override;

    // The work on its thread has ended (for tests).
    bool busy() const { return m_thread != nullptr; }
    QTableWidget *table() const { return m_table; }

public slots:
    void refreshShifts();
    void refreshTargets();
    void checkChosenShift();
    void exportToChosenTarget();
    void verifyChosenCopy();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void chooseFolder();
    void exportShift(recording::FinishedCopy finished);
    void openSheet();
    static QStringList removableMounts();
    void runJob(const QString &stage, std::function<void()> work, std::function<void()> done);
    void progress(qint64 done, qint64 total, const QString &stage);
    void showCheck();
    void setBusy(bool busy);
    QString chosenReport() const;
    QString chosenTarget() const;
    void tell(const QString &text, const QString &detail, bool warning);

    QString m_folder;
    QComboBox *m_shifts;
    QTableWidget *m_table;
    QComboBox *m_targets;
    QPushButton *m_checkButton, *m_folderButton, *m_exportButton, *m_verifyButton, *m_cancelButton,
        *m_sheetButton;
    QProgressBar *m_progress;
    QLabel *m_status;
    QThread *m_thread = nullptr;
    std::atomic_bool m_cancel{false};
    std::atomic<int> m_lastPercent{-1};
    recording::ShiftCheck m_check;
    recording::BagResult m_bag;
    recording::VerifyResult m_verify;
    QString m_lastBag;
    QTimer m_mountWatch;
    QStringList m_knownMounts;
};

} // namespace handover
