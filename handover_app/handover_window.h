#pragma once

#include "handover/answer_restore.h"
#include "handover/bag_export.h"
#include "handover/shift_check.h"
#include "handover_app/transfer_pace.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>

class QComboBox;
class QLabel;
class QProcess;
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

    // The table's columns; the verdict comes right after what the row is.
    enum Column { ColumnWhat, ColumnVerdict, ColumnFile, ColumnLength, ColumnExpected,
                  ColumnSilence, ColumnSha256, ColumnCount };

public slots:
    void refreshShifts();
    void refreshTargets();
    void checkChosenShift();
    void exportToChosenTarget();
    void verifyChosenCopy();
    void restoreChosenAnswer();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void layOutControls();
    void connectControls();
    void chooseFolder();
    void shiftChosen();
    void exportShift(recording::FinishedCopy finished);
    void exportDone();
    void verifyDone(const QString &bag);
    void openSheet();
    void listen();
    void cancel();
    void runJob(const QString &stage, bool countsBytes, std::function<void()> work,
                std::function<void()> done);
    void progress(qint64 done, qint64 total, const QString &stage);
    void showProgress();
    void showCheck();
    const recording::CheckRow *chosenRow() const;
    void setBusy(bool busy);
    QString chosenReport() const;
    QString chosenTarget() const;
    bool chosenShiftRecording() const;
    void tell(const QString &text, const QString &detail, bool warning);

    QString m_folder;
    QComboBox *m_shifts;
    QTableWidget *m_table;
    QComboBox *m_targets;
    QPushButton *m_checkButton, *m_listenButton, *m_folderButton, *m_exportButton,
        *m_verifyButton, *m_cancelButton, *m_sheetButton, *m_restoreButton;
    QProgressBar *m_progress;
    QLabel *m_status;
    QThread *m_thread = nullptr;
    std::atomic_bool m_cancel{false};
    // What the work on its thread has done, read by the window's own timer.
    std::atomic<qint64> m_done{0}, m_total{0};
    QMutex m_stageLock;
    QString m_stage;
    bool m_countsBytes = false;
    QTimer m_progressTimer;
    QElapsedTimer m_clock;
    TransferPace m_pace;
    recording::ShiftCheck m_check;
    recording::BagResult m_bag;
    recording::VerifyResult m_verify;
    // The copies written or checked in this window, by the shift's report:
    // "Лист сдачи" opens the one of the shift chosen.
    QHash<QString, QString> m_bags;
    recording::RestoreResult m_restore;
    QTimer m_mountWatch;
    QStringList m_knownMounts;
    QProcess *m_player = nullptr;
};

} // namespace handover
