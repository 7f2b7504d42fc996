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
#include <memory>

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

    // How long closing the window waits for the work to stop after its
    // cancel, and the program's status when it had to leave it running.
    static constexpr int closeWaitMs = 3000;
    static constexpr int leftWorkRunningStatus = 3;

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
    // The same button on a row of voice heard while no answer recorded:
    // cuts that stretch from the shift's recording (voice_cut.h).
    void cutChosenVoice(const recording::CheckRow &row);
    void checkChosenMedium();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void layOutControls();
    void connectControls();
    void chooseFolder();
    void shiftChosen();
    void exportShift(recording::FinishedCopy finished);
    void exportDone(const recording::BagResult &bag);
    void verifyDone(const QString &bag, const recording::VerifyResult &verify);
    void openSheet();
    void listen();
    void cancel();
    // Runs `work` on a thread of its own and hands what it returns to
    // `done` on the window's thread once that thread has ended: the window
    // never reads what the work is still writing.
    template <typename Result>
    void runJob(const QString &stage, bool countsBytes, std::function<Result()> work,
                std::function<void(Result)> done)
    {
        auto result = std::make_shared<Result>();
        startThread(
            stage, countsBytes, [work, result] { *result = work(); },
            [done, result] { done(std::move(*result)); });
    }
    void startThread(const QString &stage, bool countsBytes, std::function<void()> work,
                     std::function<void()> done);
    void restoreDone(const recording::RestoreResult &restore);
    void leaveWithWorkRunning();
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
        *m_verifyButton, *m_cancelButton, *m_sheetButton, *m_restoreButton, *m_copiesButton;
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
    // The chosen shift's check, assigned only on the window's thread.
    recording::ShiftCheck m_check;
    // The copies written or checked in this window, by the shift's report:
    // "Лист сдачи" opens the one of the shift chosen.
    QHash<QString, QString> m_bags;
    QTimer m_mountWatch;
    QStringList m_knownMounts;
    QProcess *m_player = nullptr;
};

} // namespace handover
