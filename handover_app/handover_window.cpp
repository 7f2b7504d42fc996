#include "handover_app/handover_window.h"

#include "handover/mount_table.h"
#include "handover/storable_names.h"
#include "listening/mp3_survey.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QUrl>

#include <climits>

namespace handover {

namespace {

// Drives a desktop mounts when a stick is put in. Only the kernel's mount
// table is read, never the stick itself: a stick whose driver hangs cannot
// stop the window.
bool removableMount(const recording::MountEntry &m)
{
    const QString root = m.mountPoint;
    return !m.readOnly && (root.startsWith(QStringLiteral("/media/")) ||
                           root.startsWith(QStringLiteral("/run/media/")) ||
                           root.startsWith(QStringLiteral("/mnt/")));
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 0) + QStringLiteral(" МБ");
}

} // namespace

HandoverWindow::HandoverWindow(const QString &recordingsFolder, QWidget *parent)
    : QWidget(parent), m_folder(recordingsFolder)
{
    setWindowTitle(QStringLiteral("Сдача записей"));
    auto *grid = new QGridLayout(this);

    m_shifts = new QComboBox(this);
    m_shifts->setObjectName(QStringLiteral("ComboShift"));
    m_checkButton = new QPushButton(QStringLiteral("Проверить смену"), this);
    m_checkButton->setObjectName(QStringLiteral("BtnCheck"));
    grid->addWidget(new QLabel(QStringLiteral("Смена:"), this), 0, 0);
    grid->addWidget(m_shifts, 0, 1, 1, 2);
    grid->addWidget(m_checkButton, 0, 3);

    m_table = new QTableWidget(0, 7, this);

    m_table->setObjectName(QStringLiteral("TableCheck"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Строка отчёта"), QStringLiteral("Файл"),
                                        QStringLiteral("Длина"), QStringLiteral("По отчёту"),
                                        QStringLiteral("Тишина"), QStringLiteral("SHA-256"),
                                        QStringLiteral("Итог")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    grid->addWidget(m_table, 1, 0, 1, 4);

    m_targets = new QComboBox(this);
    m_targets->setObjectName(QStringLiteral("ComboTarget"));
    m_folderButton = new QPushButton(QStringLiteral("Папка…"), this);
    m_folderButton->setObjectName(QStringLiteral("BtnFolder"));
    grid->addWidget(new QLabel(QStringLiteral("Куда:"), this), 2, 0);
    grid->addWidget(m_targets, 2, 1, 1, 2);
    grid->addWidget(m_folderButton, 2, 3);

    m_exportButton = new QPushButton(QStringLiteral("Записать копию"), this);

    m_exportButton->setObjectName(QStringLiteral("BtnExport"));
    m_verifyButton = new QPushButton(QStringLiteral("Проверить копию"), this);
    m_verifyButton->setObjectName(QStringLiteral("BtnVerify"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("PbarHandover"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    m_cancelButton->setObjectName(QStringLiteral("BtnCancel"));
    m_cancelButton->setEnabled(false);
    grid->addWidget(m_exportButton, 3, 0);
    grid->addWidget(m_verifyButton, 3, 1);
    grid->addWidget(m_progress, 3, 2);
    grid->addWidget(m_cancelButton, 3, 3);

    m_status = new QLabel(this);

    m_status->setObjectName(QStringLiteral("LabelStatus"));
    m_status->setWordWrap(true);
    grid->addWidget(m_status, 4, 0, 1, 3);
    m_sheetButton = new QPushButton(QStringLiteral("Лист сдачи"), this);
    m_sheetButton->setObjectName(QStringLiteral("BtnSheet"));
    m_sheetButton->setEnabled(false);
    grid->addWidget(m_sheetButton, 4, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(1, 1);

    connect(m_checkButton, &QPushButton::clicked, this, &HandoverWindow::checkChosenShift);
    connect(m_folderButton, &QPushButton::clicked, this, &HandoverWindow::chooseFolder);
    connect(m_exportButton, &QPushButton::clicked, this, &HandoverWindow::exportToChosenTarget);
    connect(m_verifyButton, &QPushButton::clicked, this, &HandoverWindow::verifyChosenCopy);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_cancel = true; });
    connect(m_sheetButton, &QPushButton::clicked, this, &HandoverWindow::openSheet);
    // A stick put in or taken out shows in the list within seconds: the
    // mount table is read anew, which costs a fraction of a millisecond.
    connect(&m_mountWatch, &QTimer::timeout, this, [this] {
        const QStringList mounts = removableMounts();
        if (mounts != m_knownMounts && !m_thread)
            refreshTargets();
    });
    m_mountWatch.start(2000);
    connect(m_shifts, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        m_check = recording::ShiftCheck();
        m_table->setRowCount(0);
        m_status->clear();
    });

    resize(1000, 560);
    refreshShifts();
    refreshTargets();
}

HandoverWindow::~HandoverWindow()
{
    m_cancel = true;
    if (m_thread) {
        m_thread->wait(ULONG_MAX);
        delete m_thread;
    }
}

void HandoverWindow::closeEvent(QCloseEvent *event)
{
    if (m_thread) {
        // A copy cut short stays marked unfinished; the window goes once the
        // thread has stopped at its next block.
        m_cancel = true;
        m_thread->wait(ULONG_MAX);
    }
    event->accept();
}

void HandoverWindow::refreshShifts()
{
    m_shifts->clear();
    const QDir dir(m_folder);
    const auto reports =
        dir.entryInfoList({QStringLiteral("ОТЧЕТ-*.txt")}, QDir::Files, QDir::Time);
    for (const QFileInfo &r : reports)
        m_shifts->addItem(recording::stemOfReport(r.filePath()), r.absoluteFilePath());
    if (reports.isEmpty())
        m_status->setText(QStringLiteral("В папке %1 нет отчётов смен.").arg(m_folder));
}

QStringList HandoverWindow::removableMounts()
{
    QStringList roots;
    for (const recording::MountEntry &m : recording::mountTable())
        if (removableMount(m))
            roots << m.mountPoint;
    return roots;
}

void HandoverWindow::openSheet()
{
    const QString sheet = m_lastBag + QLatin1Char('/') + recording::sheetName();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(sheet)))
        tell(QStringLiteral("Лист сдачи не открылся. Откройте его в файловом менеджере "
                            "и напечатайте."),
             sheet, true);
}

void HandoverWindow::refreshTargets()
{
    const QString keep = chosenTarget();
    m_knownMounts = removableMounts();
    m_targets->clear();
    for (const QString &root : m_knownMounts)
        m_targets->addItem(QStringLiteral("%1 (%2)").arg(QFileInfo(root).fileName(), root), root);
    if (!keep.isEmpty() && m_targets->findData(keep) < 0)
        m_targets->addItem(keep, keep);
    if (!keep.isEmpty())
        m_targets->setCurrentIndex(m_targets->findData(keep));
}

void HandoverWindow::chooseFolder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Куда записать копию"));
    if (folder.isEmpty())
        return;
    if (m_targets->findData(folder) < 0)
        m_targets->addItem(folder, folder);
    m_targets->setCurrentIndex(m_targets->findData(folder));
}

QString HandoverWindow::chosenReport() const
{
    return m_shifts->currentData().toString();
}

QString HandoverWindow::chosenTarget() const
{
    return m_targets->currentData().toString();
}

void HandoverWindow::setBusy(bool busy)
{
    for (QWidget *w :
         {static_cast<QWidget *>(m_shifts), static_cast<QWidget *>(m_targets),
          static_cast<QWidget *>(m_checkButton), static_cast<QWidget *>(m_folderButton),
          static_cast<QWidget *>(m_exportButton), static_cast<QWidget *>(m_verifyButton)})
        w->setEnabled(!busy);
    m_cancelButton->setEnabled(busy);
    m_sheetButton->setEnabled(!busy && !m_lastBag.isEmpty());
}

void HandoverWindow::tell(const QString &text, const QString &detail, bool warning)
{
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information,
                    QStringLiteral("Внимание!"), text, QMessageBox::Ok, this);
    box.setInformativeText(detail);
    box.exec();
}

void HandoverWindow::progress(qint64 done, qint64 total, const QString &stage)
{
    // Called on the work's thread: only a changed percentage crosses over.
    const int percent = total > 0 ? int(done * 100 / total) : 0;
    if (m_lastPercent.exchange(percent) == percent)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, percent, stage] {
            m_progress->setValue(percent);
            m_status->setText(stage);
        },
        Qt::QueuedConnection);
}

void HandoverWindow::runJob(const QString &stage, std::function<void()> work,
                            std::function<void()> done)
{
    if (m_thread)
        return;
    m_cancel = false;
    m_lastPercent = -1;
    m_progress->setValue(0);
    m_status->setText(stage);
    setBusy(true);
    m_thread = QThread::create(std::move(work));
    connect(m_thread, &QThread::finished, this, [this, done] {
        m_thread->deleteLater();
        m_thread = nullptr;
        setBusy(false);
        done();
    });
    m_thread->start();
}

void HandoverWindow::checkChosenShift()
{
    const QString report = chosenReport();
    if (report.isEmpty())
        return;
    runJob(
        QStringLiteral("Проверка смены"),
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

void HandoverWindow::showCheck()
{
    m_table->setRowCount(0);
    for (const recording::CheckRow &row : m_check.rows) {
        const int r = m_table->rowCount();
        m_table->insertRow(r);
        QString what = row.reportLine;
        if (row.kind == recording::CheckRow::Shift)
            what = QStringLiteral("Запись смены");
        else if (row.kind == recording::CheckRow::ExtraFile)
            what = QStringLiteral("(нет строки)");
        else if (row.kind == recording::CheckRow::Journal)
            what = QStringLiteral("Журнал смены");
        QString result = recording::verdict(row);
        if (!row.notes.isEmpty())
            result +=
                QStringLiteral(" (") + row.notes.join(QStringLiteral("; ")) + QLatin1Char(')');
        const QStringList cells = {
            what,
            row.file,
            row.decodedSeconds >= 0 ? recording::clockSpan(row.decodedSeconds) : QString(),
            row.expectedSeconds >= 0 ? recording::clockSpan(row.expectedSeconds) : QString(),
            row.silences,
            row.sha256,
            result};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (!row.ok())
                item->setForeground(Qt::darkRed);
            m_table->setItem(r, c, item);
        }
    }
    m_table->resizeColumnsToContents();
    if (m_check.cancelled)
        m_status->setText(QStringLiteral("Проверка прервана."));
    else if (m_check.allOk())
        m_status->setText(QStringLiteral("Все записи смены в порядке."));
    else
        m_status->setText(QStringLiteral("Есть замечания: они выделены в таблице. "
                                         "Копию можно записать, замечания войдут в лист сдачи."));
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
        QStringLiteral("Запись на носитель"),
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
        [this] {
            showCheck();
            refreshTargets();
            if (m_bag.done) {
                m_lastBag = m_bag.bagPath;
                m_sheetButton->setEnabled(true);
                m_status->setText(m_bag.message);
                tell(m_bag.message,
                     m_bag.detail + QStringLiteral("\nЛист сдачи для печати: ") + m_bag.bagPath +
                         QLatin1Char('/') + recording::sheetName() +
                         QStringLiteral("\nДля второй копии выберите другой носитель и нажмите "
                                        "«Записать копию» ещё раз."),
                     !m_bag.verified);
            } else if (m_bag.finishedCopyThere) {
                m_status->setText(m_bag.message);
                // A copy there may be one a pulled stick left partial: it
                // is replaced only once it has failed its verification.
                QMessageBox box(QMessageBox::Question, QStringLiteral("Внимание!"),
                                QStringLiteral("На носителе уже есть копия этой смены. Проверить "
                                               "её и, если она неполна или испорчена, записать "
                                               "заново?"),
                                QMessageBox::Yes | QMessageBox::No, this);
                box.setInformativeText(m_bag.detail);
                if (box.exec() == QMessageBox::Yes)
                    exportShift(recording::FinishedCopy::ReplaceIfBroken);
            } else {
                m_status->setText(m_bag.message);
                tell(m_bag.message, m_bag.detail, true);
            }
        });
}

void HandoverWindow::verifyChosenCopy()
{
    QString bag = m_lastBag;
    const QString target = chosenTarget();
    if (!target.isEmpty() && !m_shifts->currentText().isEmpty()) {
        const QString candidate =
            QDir(target).absoluteFilePath(recording::storableName(m_shifts->currentText()));
        if (QFileInfo(candidate).isDir())
            bag = candidate;
    }
    if (bag.isEmpty() || !QFileInfo(bag).isDir()) {
        tell(QStringLiteral("Копии этой смены на выбранном носителе нет. Сначала запишите копию."),
             QString(), true);
        return;
    }
    runJob(
        QStringLiteral("Проверка копии"),
        [this, bag] {
            m_verify = recording::verifyBag(
                bag, [this](qint64 d, qint64 t, const QString &s) { progress(d, t, s); },
                &m_cancel);
        },
        [this, bag] {
            const QString figures = QStringLiteral("%1: файлов %2, %3.\nПроверка: %4.")
                                        .arg(bag)
                                        .arg(m_verify.files)
                                        .arg(megabytes(m_verify.bytes))
                                        .arg(recording::mediumReadText(m_verify.medium));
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
            } else {
                m_status->setText(QStringLiteral("Копия не сходится с описью."));
                tell(QStringLiteral("Копия не сходится с описью: сдавать её нельзя. "
                                    "Запишите копию заново на исправный носитель."),
                     m_verify.problems.join(QLatin1Char('\n')), true);
            }
        });
}

} // namespace handover
