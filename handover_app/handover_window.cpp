// The hand-over window: its controls, the shift and the drive chosen, the
// sheet opened and a row listened to. Its work on a thread is in
// handover_jobs.cpp, its table in check_view.cpp, its leaving in
// handover_leaving.cpp.
#include "handover_app/handover_window.h"

#include "handover_app/copies_dialog.h"
#include "handover_app/drive_list.h"
#include "handover_app/shift_list.h"
#include "listening/mp3_survey.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QUrl>

namespace handover {

namespace {

// A listening starts this long before the stretch it is for.
constexpr double kListenLeadSeconds = 2.0;

// The parent owns the button, so nothing here deletes it. The object name is what a style sheet or
// findChild() can find it by, whatever its Russian text says.
QPushButton *makeButton(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QComboBox *makeList(const char *name, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    // A long title must not widen the window past a small screen.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With the policy above, the list's width follows these 30 characters and not its longest
    // title.
    c->setMinimumContentsLength(30);
    return c;
}

// A row whose file is a recording of the shift, there to be listened to.
bool playable(const recording::CheckRow &row)
{
    // The test of the name's ending is case-sensitive, and an empty file counts as nothing to
    // play. Both the listen button and listen() go by this one answer.
    return row.kind != recording::CheckRow::Journal && row.exists && row.insideShift &&
           row.size > 0 && row.file.endsWith(QStringLiteral(".mp3"));
}

} // namespace

// The order matters: refreshShifts() ends in setBusy(), which touches nearly every button, and
// refreshTargets() reads the list of targets, so the controls must exist before either runs.
HandoverWindow::HandoverWindow(const QString &recordingsFolder, QWidget *parent)
    : QWidget(parent), m_folder(recordingsFolder)
{
    setWindowTitle(QStringLiteral("Сдача записей"));
    layOutControls();
    connectControls();
    const QRect screen = QApplication::desktop()->availableGeometry(this);
    // The free area leaves out the desktop's panels. With 800 by 480 free the window opens at just
    // that size; with 1920 by 1040 free it opens at 1000 by 560.
    resize(qMin(1000, screen.width()), qMin(560, screen.height()));
    refreshShifts();
    refreshTargets();
}

// The controls in their grid, made in the order the Tab key goes through them.
void HandoverWindow::layOutControls()
{
    auto *grid = new QGridLayout(this);
    m_shifts = makeList("ComboShift", this);
    m_checkButton = makeButton(QStringLiteral("Проверить смену"), "BtnCheck", this);
    grid->addWidget(new QLabel(QStringLiteral("Смена:"), this), 0, 0);
    grid->addWidget(m_shifts, 0, 1, 1, 2);
    grid->addWidget(m_checkButton, 0, 3);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("TableCheck"));
    // The labels stand in the order of enum Column; a column added or moved there has to be added
    // or moved here too.
    m_table->setHorizontalHeaderLabels({QStringLiteral("Строка отчёта"), QStringLiteral("Итог"),
                                        QStringLiteral("Файл"), QStringLiteral("Длина"),
                                        QStringLiteral("По отчёту"), QStringLiteral("Тишина"),
                                        QStringLiteral("SHA-256")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, since chosenRow() and listen() work on the table's current row alone.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(false); // a cell cut at its end, not after its first word
    m_table->horizontalHeader()->setStretchLastSection(true);
    grid->addWidget(m_table, 1, 0, 1, 4);

    m_targets = makeList("ComboTarget", this);
    m_folderButton = makeButton(QStringLiteral("Папка…"), "BtnFolder", this);
    grid->addWidget(new QLabel(QStringLiteral("Куда:"), this), 2, 0);
    grid->addWidget(m_targets, 2, 1, 1, 2);
    grid->addWidget(m_folderButton, 2, 3);

    m_exportButton = makeButton(QStringLiteral("Записать копию"), "BtnExport", this);
    m_verifyButton = makeButton(QStringLiteral("Проверить копию"), "BtnVerify", this);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("PbarHandover"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_cancelButton = makeButton(QStringLiteral("Отмена"), "BtnCancel", this);
    m_cancelButton->setEnabled(false);
    grid->addWidget(m_exportButton, 3, 0);
    grid->addWidget(m_verifyButton, 3, 1);
    grid->addWidget(m_progress, 3, 2);
    grid->addWidget(m_cancelButton, 3, 3);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("LabelStatus"));
    m_status->setWordWrap(true);
    m_listenButton = makeButton(QStringLiteral("Прослушать"), "BtnListen", this);
    m_listenButton->setEnabled(false);
    m_sheetButton = makeButton(QStringLiteral("Лист сдачи"), "BtnSheet", this);
    m_sheetButton->setEnabled(false);
    // For an answer that lost its sound while the shift's recording has it.
    m_restoreButton = makeButton(QStringLiteral("Восстановить из записи смены"), "BtnRestore", this);
    m_restoreButton->setEnabled(false);
    // Every copy on the chosen stick, as a centre checks it.
    m_copiesButton = makeButton(QStringLiteral("Проверить носитель"), "BtnCheckMedium", this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_copiesButton);
    bottom->addWidget(m_restoreButton);
    bottom->addWidget(m_listenButton);
    bottom->addWidget(m_sheetButton);
    grid->addLayout(bottom, 4, 0, 1, 4);
    // Column 2 takes the spare width, which widens the two lists and the progress bar; row 1 takes
    // the spare height, so the table grows and the buttons keep their size.
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(1, 1);
}

void HandoverWindow::connectControls()
{
    connect(m_checkButton, &QPushButton::clicked, this, &HandoverWindow::checkChosenShift);
    connect(m_folderButton, &QPushButton::clicked, this, &HandoverWindow::chooseFolder);
    connect(m_exportButton, &QPushButton::clicked, this, &HandoverWindow::exportToChosenTarget);
    connect(m_verifyButton, &QPushButton::clicked, this, &HandoverWindow::verifyChosenCopy);
    connect(m_cancelButton, &QPushButton::clicked, this, &HandoverWindow::cancel);
    connect(m_sheetButton, &QPushButton::clicked, this, &HandoverWindow::openSheet);
    connect(m_restoreButton, &QPushButton::clicked, this, &HandoverWindow::restoreChosenAnswer);
    connect(m_copiesButton, &QPushButton::clicked, this, &HandoverWindow::checkChosenMedium);
    connect(m_listenButton, &QPushButton::clicked, this, &HandoverWindow::listen);
    // A double click does not pass through the button's enabled state, so listen() tests the row
    // itself before it plays anything.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &HandoverWindow::listen);
    // Restore and listen depend on the row as well as on whether work is running, so setBusy()
    // alone cannot keep them right: each change of selection judges them again. With no row
    // selected both go off.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const int r = m_table->currentRow();
        const recording::CheckRow *chosen = chosenRow();
        m_restoreButton->setEnabled(!m_thread && chosen && chosen->restorable);
        m_listenButton->setEnabled(!m_thread && r >= 0 && r < m_check.rows.size() &&
                                   playable(m_check.rows[r]));
    });
    // A stick put in or taken out shows in the list within seconds: the
    // mount table is read anew, which costs a fraction of a millisecond.
    connect(&m_mountWatch, &QTimer::timeout, this, [this] {
        // A change seen while work is running is not lost: m_knownMounts is left as it was, so the
        // first tick after the work has ended still finds the difference and refills the list.
        if (removableMountPoints() != m_knownMounts && !m_thread)
            refreshTargets();
    });
    m_mountWatch.start(2000);
    // In Qt 5 this signal exists with an int and with a QString; QOverload picks the one with the
    // index.
    connect(m_shifts, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &HandoverWindow::shiftChosen);
    // Only the interval is set here, four looks a second; the constructor does not start this
    // timer.
    m_progressTimer.setInterval(250);
    connect(&m_progressTimer, &QTimer::timeout, this, &HandoverWindow::showProgress);
}

void HandoverWindow::refreshShifts()
{
    m_shifts->clear();
    const QVector<ShiftEntry> shifts = shiftsIn(m_folder);
    for (const ShiftEntry &s : shifts) {
        // The report's path is the item's default data, which chosenReport() reads and which
        // serves as the key into m_bags.
        m_shifts->addItem(s.title, s.report);
        // The first addItem() on an empty list makes that item current and so already calls
        // shiftChosen(), before this flag is set. The call after the loop is what judges the first
        // shift with its flag in place.
        m_shifts->setItemData(m_shifts->count() - 1, s.recording, Qt::UserRole + 1);
        m_shifts->setItemData(m_shifts->count() - 1, s.stem, Qt::UserRole + 2);
    }
    if (shifts.isEmpty())
        m_status->setText(QStringLiteral("Отчётов смен нет в папке %1.").arg(m_folder));
    shiftChosen();
}

// Drops what belonged to the shift chosen before. The check is emptied ahead of the table, so a
// selection signal sent while the rows go finds no row and cannot enable a button for the old
// shift.
void HandoverWindow::shiftChosen()
{
    m_check = recording::ShiftCheck();
    m_table->setRowCount(0);
    m_status->clear();
    if (chosenShiftRecording())
        m_status->setText(QStringLiteral("Эта смена ещё записывается: станция открыта. Копию "
                                         "можно записать после конца смены."));
    // Called with the present state, not to change it, but to have the export and sheet buttons
    // judged anew for this shift.
    setBusy(m_thread != nullptr);
}

// With no shift in the list the data is an invalid QVariant, which reads as false.
bool HandoverWindow::chosenShiftRecording() const
{
    return m_shifts->currentData(Qt::UserRole + 1).toBool();
}

// Counts on setBusy() having enabled the button only where m_bags holds a copy for this report;
// the value is the copy's folder, in which the sheet lies.
void HandoverWindow::openSheet()
{
    const QString sheet = m_bags.value(chosenReport()) + QLatin1Char('/') + recording::sheetName();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(sheet)))
        tell(QStringLiteral("Лист сдачи не открылся. Откройте его в файловом менеджере "
                            "и напечатайте."),
             QStringLiteral("Лист сдачи: ") + sheet, true);
}

// Plays the current row in ffplay, one player at a time: a new listening ends the one before. The
// window keeps the process's handle in m_player so that its destructor can end the player too.
void HandoverWindow::listen()
{
    const int r = m_table->currentRow();
    if (r < 0 || r >= m_check.rows.size() || !playable(m_check.rows[r]))
        return;
    const recording::CheckRow &row = m_check.rows[r];
    const QString player = QStandardPaths::findExecutable(QStringLiteral("ffplay"));
    if (player.isEmpty()) {
        tell(QStringLiteral("Проигрыватель не найден: прослушать запись нельзя. Установите "
                            "пакет ffmpeg."),
             QString(), true);
        return;
    }
    // A sound row, or one with no place to listen from (below 0), plays from the start. Otherwise
    // the lead is taken off: 12.5 gives 10.5, while 1.0 would give -1.0 and is held at 0.
    const double from = row.ok() || row.listenFrom < 0
                            ? 0.0
                            : qMax(0.0, row.listenFrom - kListenLeadSeconds);
    // kill() only asks for the end, so the process is given up to a second to go before its
    // QProcess is deleted.
    if (m_player) {
        m_player->kill();
        m_player->waitForFinished(1000);
        delete m_player;
    }
    // An argument list, no shell: the file's name is the operator's text.
    m_player = new QProcess(this);
    // QString::number() writes a decimal point in every locale, so 10.5 goes out as "10.5" and not
    // "10,5". The row's file is resolved against the recordings folder; a path already absolute
    // stays as it is.
    m_player->start(player, {QStringLiteral("-autoexit"), QStringLiteral("-loglevel"),
                             QStringLiteral("error"), QStringLiteral("-window_title"),
                             row.file + QStringLiteral(" с ") + recording::clockSpan(from),
                             QStringLiteral("-ss"), QString::number(from, 'f', 1),
                             QDir(m_folder).absoluteFilePath(row.file)});
    m_status->setText(QStringLiteral("Запись играет в окне проигрывателя с %1 от начала "
                                     "файла; закройте его окно, чтобы остановить.")
                          .arg(recording::clockSpan(from)));
}

// Refills the list without losing the choice. A chosen target that is not among the drives, such
// as a folder picked by hand, is put back under its own path; other folders picked earlier are
// dropped.
void HandoverWindow::refreshTargets()
{
    const QString keep = chosenTarget();
    // Read before the drives are: a stick mounted between the two reads then differs from this
    // list at the next tick and brings another refresh, where the other order could miss it.
    m_knownMounts = removableMountPoints();
    m_targets->clear();
    for (const Drive &d : removableDrives())
        m_targets->addItem(d.title, d.mountPoint);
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
    // A folder already listed, or a drive's mount point picked by hand, is selected and not added
    // twice.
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

void HandoverWindow::checkChosenMedium()
{
    const QString target = chosenTarget();
    if (target.isEmpty()) {
        tell(QStringLiteral("Носитель не выбран. Вставьте флешку или нажмите «Папка…»."), QString(),
             true);
        // A stick may have been put in while the message stood open.
        refreshTargets();
        return;
    }
    auto *dialog = new CopiesDialog(target, this);
    // open() returns at once, so the dialog must outlive this method; without the attribute each
    // closed one would stay in memory until the window goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// The one place that sets the controls for work running or not. It may be called at any time with
// the present state, since it works everything out from m_check, m_bags and the chosen shift.
void HandoverWindow::setBusy(bool busy)
{
    // The casts give the braced list a single type; with mixed pointer types the loop would not
    // compile.
    for (QWidget *w :
         {static_cast<QWidget *>(m_shifts), static_cast<QWidget *>(m_targets),
          static_cast<QWidget *>(m_checkButton), static_cast<QWidget *>(m_folderButton),
          static_cast<QWidget *>(m_verifyButton), static_cast<QWidget *>(m_copiesButton)})
        w->setEnabled(!busy);
    m_exportButton->setEnabled(!busy && !chosenShiftRecording());
    m_cancelButton->setEnabled(busy);
    m_listenButton->setEnabled(false);
    m_sheetButton->setEnabled(!busy && m_bags.contains(chosenReport()));
    const recording::CheckRow *row = chosenRow();
    m_restoreButton->setEnabled(!busy && row && row->restorable);
}

// The pointer leads into m_check.rows, so it holds only until m_check is next assigned and must
// not be kept. The equal row counts guard the time when a new check is in place but the table does
// not show it yet.
const recording::CheckRow *HandoverWindow::chosenRow() const
{
    // The table shows the check's rows in their order.
    const int r = m_table->currentRow();
    return r >= 0 && r < m_check.rows.size() && m_table->rowCount() == m_check.rows.size()
               ? &m_check.rows[r]
               : nullptr;
}

// Waits for the answer in an event loop of its own, so timers go on firing meanwhile and the lists
// may have changed when it returns.
void HandoverWindow::tell(const QString &text, const QString &detail, bool warning)
{
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information,
                    QStringLiteral("Внимание!"), text, QMessageBox::Ok, this);
    box.setInformativeText(detail);
    box.exec();
}

} // namespace handover
