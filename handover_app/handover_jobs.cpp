// The hand-over window's work on its thread: the check, the copy and the
// verification, their progress and their cancel.
#include "handover_app/handover_window.h"

#include "handover/copy_renewal.h"
#include "handover/size_text.h"
#include "handover/storable_names.h"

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
    QMutexLocker lock(&m_stageLock);
    if (stage != m_stage)
        m_stage = stage;
}

void HandoverWindow::showProgress()
{
    if (!m_thread || m_cancel)
        return; // "Отменяется…" stays until the work has stopped
    const qint64 done = m_done, total = m_total;
    QString stage;
    {
        QMutexLocker lock(&m_stageLock);
        stage = m_stage;
    }
    m_progress->setValue(total > 0 ? int(qMin<qint64>(done * 100 / total, 100)) : 0);
    if (!m_countsBytes) {
        m_status->setText(total > 0 ? QStringLiteral("%1: файл %2 из %3.")
                                          .arg(stage)
                                          .arg(qMin(done + 1, total))
                                          .arg(total)
                                    : stage);
        return;
    }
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

void HandoverWindow::runJob(const QString &stage, bool countsBytes, std::function<void()> work,
                            std::function<void()> done)
{
    if (m_thread)
        return;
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
    connect(m_thread, &QThread::finished, this, [this, done] {
        m_progressTimer.stop();
        m_thread->deleteLater();
        m_thread = nullptr;
        setBusy(false);
        if (!m_cancel)
            m_progress->setValue(100);
        done();
    });
    m_progressTimer.start();
    m_thread->start();
}

void HandoverWindow::checkChosenShift()
{
    const QString report = chosenReport();
    if (report.isEmpty())
        return;
    runJob(
        QStringLiteral("Проверка смены"), false,
        [this, report] {
            m_check = recording::checkShift(
                report,
                [this](int done, int total) {
                    progress(done, total, QStringLiteral("Проверка смены"));
                },
                &m_cancel);
        },
        [this] { showCheck(); });
}

void HandoverWindow::exportToChosenTarget()
{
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
    const bool haveCheck =
        m_check.reportPath == QFileInfo(report).absoluteFilePath() && !m_check.cancelled;
    runJob(
        QStringLiteral("Запись на носитель"), true,
        [this, report, target, haveCheck, finished] {
            if (!haveCheck)
                m_check =
                    recording::checkShift(report, {}, &m_cancel, recording::CheckDepth::Listing);
            if (m_cancel) {
                m_bag = recording::BagResult();
                m_bag.message = QStringLiteral("Запись копии отменена.");
                return;
            }
            const recording::BagPlan plan = recording::planBag(m_check);
            m_bag = recording::writeBag(
                plan, target, [this](qint64 d, qint64 t, const QString &s) { progress(d, t, s); },
                &m_cancel, finished);
        },
        [this] { exportDone(); });
}

void HandoverWindow::exportDone()
{
    showCheck();
    refreshTargets();
    m_status->setText(m_bag.message);
    if (m_bag.done) {
        m_bags.insert(m_check.reportPath, m_bag.bagPath);
        m_sheetButton->setEnabled(true);
        tell(m_bag.message,
             m_bag.detail + QStringLiteral("\nЛист сдачи для печати: ") + m_bag.bagPath +
                 QLatin1Char('/') + recording::sheetName() +
                 QStringLiteral("\nОтпечаток копии (как в листе сдачи): ") + m_bag.fingerprint +
                 QStringLiteral("\nДля второй копии выберите другой носитель и нажмите "
                                "«Записать копию» ещё раз."),
             !m_bag.verified);
    } else if (m_bag.outdatedCopyThere) {
        // The copy there lacks what the shift gained since (an answer
        // restored): a new one replaces it once it is read back.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Внимание!"),
                        QStringLiteral("На носителе есть копия этой смены, но смена изменилась "
                                       "после неё. Записать новую копию? Прежняя будет удалена, "
                                       "когда новая проверена."),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setInformativeText(m_bag.detail);
        if (box.exec() == QMessageBox::Yes)
            exportShift(recording::FinishedCopy::BringUpToDate);
    } else if (m_bag.finishedCopyThere) {
        // A copy there may be one a pulled stick left partial: it is
        // replaced only once it has failed its verification.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Внимание!"),
                        QStringLiteral("На носителе уже есть копия этой смены. Проверить "
                                       "её и, если она неполна или испорчена, записать "
                                       "заново?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setInformativeText(m_bag.detail);
        if (box.exec() == QMessageBox::Yes)
            exportShift(recording::FinishedCopy::ReplaceIfBroken);
    } else {
        tell(m_bag.message, m_bag.detail, true);
    }
}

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
    if (bag.isEmpty() || !QFileInfo(bag).isDir()) {
        tell(QStringLiteral("Копии этой смены на выбранном носителе нет. Сначала запишите копию."),
             QString(), true);
        return;
    }
    runJob(
        QStringLiteral("Проверка копии"), true,
        [this, bag] {
            m_verify = recording::verifyBag(
                bag, [this](qint64 d, qint64 t, const QString &s) { progress(d, t, s); },
                &m_cancel);
        },
        [this, bag] { verifyDone(bag); });
}

void HandoverWindow::verifyDone(const QString &bag)
{
    const QString figures =
        QStringLiteral("В копии %1.\nПроверка: %2.\nПапка копии: %3")
            .arg(recording::copyFigures(m_verify.payloadFiles, m_verify.payloadBytes),
                 recording::mediumReadText(m_verify.medium), bag);
    if (m_verify.ok)
        m_bags.insert(chosenReport(), bag);
    m_sheetButton->setEnabled(m_bags.contains(chosenReport()));
    if (m_verify.ok && !m_verify.medium.fromMedium()) {
        m_status->setText(QStringLiteral("Копия ещё не проверена с флешки."));
        tell(QStringLiteral("Копия сходится с описью, но прочитана из памяти компьютера, "
                            "а не с флешки. Выньте флешку, вставьте её снова и нажмите "
                            "«Проверить копию»."),
             figures, true);
    } else if (m_verify.ok) {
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
             m_verify.problems.join(QLatin1Char('\n')), true);
    }
}

void HandoverWindow::restoreChosenAnswer()
{
    const recording::CheckRow *row = chosenRow();
    const QString report = m_check.reportPath;
    if (!row || !row->restorable || report.isEmpty())
        return;
    const int number = row->number;
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Внимание!"),
                    QStringLiteral("Восстановить ответ %1 из записи смены?").arg(number),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setDefaultButton(QMessageBox::No);
    ask.setInformativeText(QStringLiteral("Время ответа и по 5 с до и после него будут вырезаны "
                                          "из записи смены в новый файл рядом с файлом ответа. "
                                          "Файл ответа не изменится."));
    if (ask.exec() != QMessageBox::Yes)
        return;
    runJob(
        QStringLiteral("Восстановление ответа из записи смены"), false,
        [this, report, number] { m_restore = recording::restoreAnswer(report, number); },
        [this] {
            m_status->setText(m_restore.message);
            tell(m_restore.message, m_restore.detail, !m_restore.done);
            // The table shows the restored file once the shift is checked anew.
            checkChosenShift();
        });
}

} // namespace handover
