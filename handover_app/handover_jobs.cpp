// The hand-over window's work on its thread: the check, the copy and the
// verification, their progress and their cancel.
#include "handover_app/handover_window.h"

#include "handover/copy_renewal.h"
#include "handover/size_text.h"
#include "handover/storable_names.h"
#include "handover/voice_cut.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

namespace handover {

void HandoverWindow::progress(qint64 done, qint64 total, const QString &stage)
{
    // Called on the work's thread, often: only counted here, and shown by
    // the window's own timer.
    m_done = done;
    m_total = total;
    // The numbers are stored without the lock, but the stage is a string that showProgress() reads
    // on the window's thread, so both sides take the lock for it.
    QMutexLocker lock(&m_stageLock);
    if (stage != m_stage)
        m_stage = stage;
}

void HandoverWindow::showProgress()
{
    if (!m_thread || m_cancel)
        return; // "Отменяется…" stays until the work has stopped
    // Read once into locals, so that the bar and the text below are worked out from the same
    // figures while the work goes on counting.
    const qint64 done = m_done, total = m_total;
    QString stage;
    {
        QMutexLocker lock(&m_stageLock);
        stage = m_stage;
    }
    // A total of 0 means that the work has not reported yet and shows as 0 percent, which also
    // avoids dividing by zero. 150 of 200 gives 75, and a count that runs past its total is held
    // at 100.
    m_progress->setValue(total > 0 ? int(qMin<qint64>(done * 100 / total, 100)) : 0);
    if (!m_countsBytes) {
        // done counts finished files, so the one in hand is the next: with 4 of 10 done the text
        // says file 5 of 10. qMin keeps it at 10 once the last is done. Work that reports no total
        // shows its stage alone.
        m_status->setText(total > 0 ? QStringLiteral("%1: файл %2 из %3.")
                                          .arg(stage)
                                          .arg(qMin(done + 1, total))
                                          .arg(total)
                                    : stage);
        return;
    }
    // The pace is fed with the bytes done and the time since startThread() started the clock.
    // While it has no text to give, the stage is shown with dots.
    m_pace.note(done, m_clock.elapsed());
    const QString pace = m_pace.text(done, total);
    m_status->setText(pace.isEmpty() ? stage + QStringLiteral("…")
                                     : stage + QStringLiteral(": ") + pace + QLatin1Char('.'));
}

void HandoverWindow::cancel()
{
    // Said at once: the work stops at its next block, which on a slow stick
    // can take a few seconds.
    m_cancel = true;
    m_cancelButton->setEnabled(false);
    m_status->setText(QStringLiteral("Отменяется…"));
}

// Runs one job at a time: work on a new thread, then done on the window's thread. A call while a
// job is running is dropped without a message, and neither function is run. countsBytes tells
// showProgress() whether the figures are bytes, shown with a pace, or files.
void HandoverWindow::startThread(const QString &stage, bool countsBytes,
                                 std::function<void()> work, std::function<void()> done)
{
    if (m_thread)
        return;
    // The flag and the counters still hold the last job's values. They are reset before the thread
    // starts, otherwise a job begun after a cancelled one would stop at once.
    m_cancel = false;
    m_done = 0;
    m_total = 0;
    {
        QMutexLocker lock(&m_stageLock);
        m_stage = stage;
    }
    m_countsBytes = countsBytes;
    m_clock.start();
    m_pace.start(0);
    m_progress->setValue(0);
    m_status->setText(stage + QStringLiteral("…"));
    m_thread = QThread::create(std::move(work));
    setBusy(true);
    // Connected before the start so that a very short job cannot finish unnoticed. With the window
    // as context the handler runs on the window's thread and may touch the widgets.
    connect(m_thread, &QThread::finished, this, [this, done] {
        m_progressTimer.stop();
        m_thread->deleteLater();
        // Cleared before done() is called, because done may start the next job: restoreDone()
        // begins a new check and exportDone() may export again. With m_thread still set,
        // startThread() would drop that call.
        m_thread = nullptr;
        setBusy(false);
        // A cancelled job leaves the bar where it stopped. m_cancel keeps its value until the next
        // start, so done() can still ask whether the job was cancelled, as verifyDone() does.
        if (!m_cancel)
            m_progress->setValue(100);
        done();
    });
    m_progressTimer.start();
    m_thread->start();
}

void HandoverWindow::checkChosenShift()
{
    // The path is taken now and captured by value, so the work does not ask the widgets for it
    // from the other thread.
    const QString report = chosenReport();
    if (report.isEmpty())
        return;
    runJob<recording::ShiftCheck>(
        QStringLiteral("Проверка смены"), false,
        [this, report] {
            return recording::checkShift(
                report,
                [this](int done, int total) {
                    progress(done, total, QStringLiteral("Проверка смены"));
                },
                &m_cancel);
        },
        [this](recording::ShiftCheck check) {
            // The result replaces the shown check even after a cancel; exportShift() looks at its
            // cancelled flag before using it again.
            m_check = std::move(check);
            showCheck();
        });
}

void HandoverWindow::exportToChosenTarget()
{
    // The first attempt leaves a finished copy on the medium alone. If there is one, exportDone()
    // asks the user and calls exportShift() again with the mode that fits the answer.
    exportShift(recording::FinishedCopy::Keep);
}

void HandoverWindow::exportShift(recording::FinishedCopy finished)
{
    const QString report = chosenReport();
    const QString target = chosenTarget();
    if (report.isEmpty())
        return;
    if (target.isEmpty()) {
        tell(QStringLiteral("Носитель не выбран. Вставьте флешку или нажмите «Папка…»."), QString(),
             true);
        refreshTargets();
        return;
    }
    // The work gets its own copy of the check the window shows.
    const bool haveCheck =
        m_check.reportPath == QFileInfo(report).absoluteFilePath() && !m_check.cancelled;
    // The shown check is reused only if it belongs to the chosen report and ran to its end.
    // Otherwise an empty one stands here and the work makes its own, listing the files without
    // decoding them.
    const recording::ShiftCheck known = haveCheck ? m_check : recording::ShiftCheck();
    struct Outcome {
        recording::ShiftCheck check;
        recording::BagResult bag;
    };
    runJob<Outcome>(
        QStringLiteral("Запись на носитель"), true,
        [this, report, target, haveCheck, known, finished] {
            Outcome out;
            out.check = haveCheck ? known
                                  : recording::checkShift(report, {}, &m_cancel,
                                                          recording::CheckDepth::Listing);
            // A cancel during the listing leaves an incomplete check, so no plan is made from it.
            // The result goes back with only a message, which exportDone() shows.
            if (m_cancel) {
                out.bag.message = QStringLiteral("Запись копии отменена.");
                return out;
            }
            out.bag = recording::writeBag(
                recording::planBag(out.check), target,
                [this](qint64 d, qint64 t, const QString &s) { progress(d, t, s); }, &m_cancel,
                finished);
            return out;
        },
        [this](Outcome out) {
            // Must come before exportDone(), which shows m_check and files the new copy under its
            // reportPath.
            m_check = std::move(out.check);
            exportDone(out.bag);
        });
}

// Shows the outcome of one export attempt and, where a copy is already there, asks whether to try
// again in another mode. The earlier job has fully ended by now, so the repeated exportShift() can
// start its own thread. Answering No leaves the medium as it is.
void HandoverWindow::exportDone(const recording::BagResult &bag)
{
    showCheck();
    refreshTargets();
    m_status->setText(bag.message);
    if (bag.done) {
        // Remembered per report, so the sheet button and verifyChosenCopy() can find the copy
        // later.
        m_bags.insert(m_check.reportPath, bag.bagPath);
        m_sheetButton->setEnabled(true);
        tell(bag.message,
             bag.detail + QStringLiteral("\nЛист сдачи для печати: ") + bag.bagPath +
                 QLatin1Char('/') + recording::sheetName() +
                 QStringLiteral("\nОтпечаток копии (как в листе сдачи): ") + bag.fingerprint +
                 QStringLiteral("\nДля второй копии выберите другой носитель и нажмите "
                                "«Записать копию» ещё раз."),
             !bag.verified);
    } else if (bag.outdatedCopyThere) {
        // The copy there lacks what the shift gained since (an answer
        // restored): a new one replaces it once it is read back.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Внимание!"),
                        QStringLiteral("На носителе есть копия этой смены, но смена изменилась "
                                       "после неё. Записать новую копию? Прежняя будет удалена, "
                                       "когда новая проверена."),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setInformativeText(bag.detail);
        if (box.exec() == QMessageBox::Yes)
            exportShift(recording::FinishedCopy::BringUpToDate);
    } else if (bag.finishedCopyThere) {
        // A copy there may be one a pulled stick left partial: it is
        // replaced only once it has failed its verification.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Внимание!"),
                        QStringLiteral("На носителе уже есть копия этой смены. Проверить "
                                       "её и, если она неполна или испорчена, записать "
                                       "заново?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setInformativeText(bag.detail);
        if (box.exec() == QMessageBox::Yes)
            exportShift(recording::FinishedCopy::ReplaceIfBroken);
    } else {
        // What is left is an export that failed or was cancelled; the message comes from
        // writeBag() or from the cancel branch in exportShift().
        tell(bag.message, bag.detail, true);
    }
}

// Looks for the folder to verify in three steps: the newest finished copy on the chosen target,
// then the folder named after the stem there, which may be unfinished, and, if neither is a
// folder, the copy remembered for this report.
void HandoverWindow::verifyChosenCopy()
{
    QString bag = m_bags.value(chosenReport());
    const QString target = chosenTarget();
    const QString stem = m_shifts->currentData(Qt::UserRole + 2).toString();
    if (!target.isEmpty() && !stem.isEmpty()) {
        // A copy brought up to date has a folder of its own ("…-КОПИЯ-2").
        QString candidate =
            recording::newestFinishedCopy(target, recording::storableName(stem));
        if (candidate.isEmpty())
            candidate = QDir(target).absoluteFilePath(recording::storableName(stem));
        if (QFileInfo(candidate).isDir())
            bag = candidate;
    }
    // The folder is tested again because a remembered copy may have gone with its stick since it
    // was written.
    if (bag.isEmpty() || !QFileInfo(bag).isDir()) {
        tell(QStringLiteral("Копии этой смены на выбранном носителе нет. Сначала запишите копию."),
             QString(), true);
        return;
    }
    runJob<recording::VerifyResult>(
        QStringLiteral("Проверка копии"), true,
        [this, bag] {
            return recording::verifyBag(
                bag, [this](qint64 d, qint64 t, const QString &s) { progress(d, t, s); },
                &m_cancel);
        },
        [this, bag](recording::VerifyResult verify) { verifyDone(bag, verify); });
}

void HandoverWindow::verifyDone(const QString &bag, const recording::VerifyResult &verify)
{
    const QString figures =
        QStringLiteral("В копии %1.\nПроверка: %2.\nПапка копии: %3")
            .arg(recording::copyFigures(verify.payloadFiles, verify.payloadBytes),
                 recording::mediumReadText(verify.medium), bag);
    // A copy that matches is remembered even if it was read through memory, so its sheet can be
    // opened. One that differs is not entered, but an earlier entry for the report stays and keeps
    // the button enabled.
    if (verify.ok)
        m_bags.insert(chosenReport(), bag);
    m_sheetButton->setEnabled(m_bags.contains(chosenReport()));
    // The order matters: the plain success below claims that each file was read from the medium,
    // so a reading through memory has to be caught first.
    if (verify.ok && !verify.medium.fromMedium()) {
        m_status->setText(QStringLiteral("Копия ещё не проверена с флешки."));
        tell(QStringLiteral("Копия сходится с описью, но прочитана из памяти компьютера, "
                            "а не с флешки. Выньте флешку, вставьте её снова и нажмите "
                            "«Проверить копию»."),
             figures, true);
    } else if (verify.ok) {
        m_status->setText(QStringLiteral("Копия в порядке."));
        tell(QStringLiteral("Копия в порядке: каждый файл прочитан с носителя и "
                            "совпадает с описью."),
             figures, false);
    } else if (m_cancel) {
        m_status->setText(QStringLiteral("Проверка копии отменена."));
    } else {
        m_status->setText(QStringLiteral("Копия не сходится с описью."));
        tell(QStringLiteral("Копия не сходится с описью: сдавать её нельзя. "
                            "Запишите копию заново на исправный носитель."),
             verify.problems.join(QLatin1Char('\n')), true);
    }
}

void HandoverWindow::restoreChosenAnswer()
{
    const recording::CheckRow *row = chosenRow();
    const QString report = m_check.reportPath;
    // Does nothing without a chosen row, for a row that cannot be restored, or before a check has
    // filled in m_check.
    if (!row || !row->restorable || report.isEmpty())
        return;
    // Voice heard outside an answer is found by its time, not by an answer number, so it has its
    // own question and its own cut.
    if (row->kind == recording::CheckRow::UnrecordedVoice) {
        cutChosenVoice(*row);
        return;
    }
    // Copied out of the row before the box opens, so neither the box nor the work on the other
    // thread needs the row any more.
    const int number = row->number;
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Внимание!"),
                    QStringLiteral("Восстановить ответ %1 из записи смены?").arg(number),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Enter pressed by habit must not start a cut that adds a file to the shift.
    ask.setDefaultButton(QMessageBox::No);
    ask.setInformativeText(QStringLiteral("Время ответа и по 5 с до и после него будут вырезаны "
                                          "из записи смены в новый файл рядом с файлом ответа. "
                                          "Файл ответа не изменится."));
    if (ask.exec() != QMessageBox::Yes)
        return;
    runJob<recording::RestoreResult>(
        QStringLiteral("Восстановление ответа из записи смены"), false,
        [this, report, number] { return recording::restoreAnswer(report, number, &m_cancel); },
        [this](recording::RestoreResult restore) { restoreDone(restore); });
}

// Ends both the restoring of an answer and the cutting of voice. The new check runs after a
// failure too, and it replaces the status text set here with its own; the message box is what
// keeps the result before the user.
void HandoverWindow::restoreDone(const recording::RestoreResult &restore)
{
    m_status->setText(restore.message);
    tell(restore.message, restore.detail, !restore.done);
    // The table shows the restored file once the shift is checked anew.
    checkChosenShift();
}

void HandoverWindow::cutChosenVoice(const recording::CheckRow &row)
{
    const QString report = m_check.reportPath;
    // The same form that --cut-voice takes on the command line: a span starting at five past nine
    // gives "09:05:00", with the leading zeros.
    const QString from = row.spanFrom.toString(QStringLiteral("HH:mm:ss"));
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Внимание!"),
                    QStringLiteral("Вырезать из записи смены голос, звучавший с %1, когда "
                                   "запись ответа не шла?")
                        .arg(from),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setDefaultButton(QMessageBox::No);
    ask.setInformativeText(QStringLiteral("Это время и по 5 с до и после него будут вырезаны из "
                                          "записи смены в новый файл рядом с ней. Запись смены "
                                          "не изменится."));
    if (ask.exec() != QMessageBox::Yes)
        return;
    // Report and time are captured by value, so the work does not depend on the row, which the
    // check started by restoreDone() will replace.
    runJob<recording::RestoreResult>(
        QStringLiteral("Голос из записи смены"), false,
        [report, from] { return recording::cutUnrecordedVoice(report, from); },
        [this](recording::RestoreResult cut) { restoreDone(cut); });
}

} // namespace handover
