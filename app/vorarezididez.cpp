#include "app/vorarezididez.h"
#include "app/box_placement.h"

#include "app/calm_busy_style.h"
#include "app/ending_signals.h"
#include "app/steady_clocks.h"
#include "records/created_file.h"
#include "capture/leftover_captures.h"
#include "capture/tool_log.h"
#include "records/time_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

const char *const ExampleApp::platformMarker = "/etc/astra_version";

namespace {
const QString kTitle = QStringLiteral("Внимание!");
// Free space below which a recorder that stopped is taken to have met a
// full disk: less than a few seconds of recording.
constexpr qint64 kDiskFullBytes = 100000;
} // namespace

ExampleApp::ExampleApp(const QString &marker, QWidget *parent, bool mayRecover)
    : QMainWindow(parent), disk(recording::homeFolder())
{
    setupUi(this);
    setWindowIcon(QIcon(QString::fromLatin1(iconFolder) + QStringLiteral("logo.png")));

    // The station is certified for one system only; nothing is touched on
    // disk before this check.
    if (!QFileInfo::exists(marker)) {
        QMessageBox::warning(this, kTitle, QStringLiteral("Требуется ОС Astra Linux SE!"));
        return;
    }
    gate_passed = true;
    // Before anything is recorded: a capture an earlier run left behind
    // would go on recording the room, and could be stopped by no one. Only
    // a station that holds the lock may judge a capture left over: another
    // one's would be live.
    if (mayRecover)
        recoverLeftovers();
    // Connected while the operator reads the notice below, so that the
    // sound test finds the server listed.
    connect(&input_watch, &recording::SourceWatch::changed, this, &ExampleApp::checkInputs);
    input_watch.start();

    // A station being ended (logout, shutdown) while it starts asks nothing
    // more; main ends it once the window exists.
    if (!EndingSignals::received())
        showCaptureDeviceNotice();
    recording::createFolder(disk.musicFolder());

    LabelDateInfo->setText(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    keepFormSteady();
    guardHabits();
    connectButtons();
    makeClockTimers();
}

void ExampleApp::showCaptureDeviceNotice()
{
    QMessageBox box(QMessageBox::Warning, kTitle,
                    QStringLiteral("Перед началом тестовой записи убедитесь в "
                                   "корректности выбора устройства захвата звука и его "
                                   "настроек в регуляторе громкости PulseAudio!"),
                    QMessageBox::Ok, this);
    // The sentence is a technician's; under it, what it asks in plain words.
    box.setInformativeText(
        QStringLiteral("Устройство захвата звука — это микрофон, с которого идёт запись. "
                       "Откройте «Регулятор громкости PulseAudio» из меню программ (команда "
                       "pavucontrol) и на вкладке «Устройства ввода» проверьте, что у "
                       "нужного микрофона звук включён, а ползунок громкости около 100 %."));
    box.exec();
}

void ExampleApp::keepFormSteady()
{
    // Hidden, the bars keep their room in the grid, so that no button moves
    // under the mouse when one shows or goes.
    for (QProgressBar *bar : {PbarTestRecord, PbarMain, PbarStudent}) {
        QSizePolicy keepRoom = bar->sizePolicy();
        keepRoom.setRetainSizeWhenHidden(true);
        bar->setSizePolicy(keepRoom);
    }
    PbarTestRecord->hide();
    PbarMain->hide();
    PbarStudent->hide();
    // The clocks and bars change every second or faster for hours. Each
    // fills its own background (the window's colour, so nothing changes to
    // the eye): a see-through widget has the central widget and the window
    // paint the area under it before every change of its own.
    for (QWidget *changing : std::initializer_list<QWidget *>{
             PbarTestRecord, PbarMain, PbarStudent, LabelMainTimer, LabelStudentTimer})
        changing->setAutoFillBackground(true);
    // Nor does a clock's new text lay the window out again.
    new SteadyClocks(centralwidget, gridLayout, {LabelMainTimer, LabelStudentTimer});
}

void ExampleApp::guardHabits()
{
    habits.guard(BtnStopMainRecord);
    habits.guard(BtnStopStudentRecord);
    habits.takeNoSpace(BtnResetClass);
    habits.takeNoSpace(BtnResetName);
    // No box hides the clocks: the countdown stays in view while the
    // operator reads.
    new BoxPlacer(this, [this] {
        QVector<QRect> clocks;
        // The countdown first: the one never covered.
        for (const QWidget *clock : {static_cast<QWidget *>(LabelStudentTimer),
                                     static_cast<QWidget *>(PbarStudent),
                                     static_cast<QWidget *>(LabelMainTimer)})
            clocks << QRect(clock->mapToGlobal(QPoint(0, 0)), clock->size());
        return clocks;
    });
}

void ExampleApp::connectButtons()
{
    connect(BtnStartTestRecord, &QPushButton::clicked, this, &ExampleApp::test_record);
    connect(BtnStartMainRecord, &QPushButton::clicked, this, &ExampleApp::main_record);
    connect(BtnStopMainRecord, &QPushButton::clicked, this, &ExampleApp::stop_record);
    connect(BtnStartStudentRecord, &QPushButton::clicked, this, &ExampleApp::start_student);
    connect(BtnStopStudentRecord, &QPushButton::clicked, this, &ExampleApp::stop_student);
    connect(BtnResetClass, &QPushButton::clicked, this, &ExampleApp::reset_class);
    connect(BtnResetName, &QPushButton::clicked, this, &ExampleApp::reset_name);
    // clicked, not toggled: only the operator's click changes the countdown
    // label, not the program unticking the box after an answer.
    connect(checkBox, &QCheckBox::clicked, this, &ExampleApp::time_ovz);
}

void ExampleApp::makeClockTimers()
{
    step = 0;
    timer_test_record = new QTimer(this);
    connect(timer_test_record, &QTimer::timeout, this, &ExampleApp::update_func);
    count = 0;
    timer_main_record = new QTimer(this);
    connect(timer_main_record, &QTimer::timeout, this, &ExampleApp::update_main_record);
    student_count = 900;
    progress_student = 100;
    timer_srudent_record = new QTimer(this);
    connect(timer_srudent_record, &QTimer::timeout, this, &ExampleApp::update_student_record);
    // The clocks count ticks; precise timers keep each tick on its second
    // instead of letting the system bunch them up to save wake-ups.
    for (QTimer *timer : {timer_test_record, timer_main_record, timer_srudent_record})
        timer->setTimerType(Qt::PreciseTimer);
    // The shift's busy bar moves in step with the shift's clock.
    new CalmBusyStyle(PbarMain, timer_main_record);
}

QString ExampleApp::whatStillRecords() const
{
    const QString shiftFirst =
        QStringLiteral("Сначала завершите запись смены кнопкой «Завершить запись», затем закройте "
                       "программу.");
    if (!timer_srudent_record->isActive())
        return shiftFirst;
    return QStringLiteral("Сейчас записывается ответ обучающегося: %1, %2. Сначала завершите "
                          "беседу кнопкой «Завершить беседу», затем запись смены кнопкой "
                          "«Завершить запись», и только потом закройте программу.\n\nОтвет "
                          "записывается с %3, до конца осталось %4.")
        .arg(StudentName, StudentClass, TimeStart, recording::minutesSeconds(student_count));
}

bool ExampleApp::ask(const QString &question, const QString &detail)
{
    centralwidget->setEnabled(false);
    if (ending)
        return false;
    QMessageBox box(QMessageBox::Question, kTitle, question, QMessageBox::Yes | QMessageBox::No,
                    this);
    setPlainInformativeText(box, detail);
    HabitGuard::takeNoBareLetters(box);
    return box.exec() == QMessageBox::Yes;
}

bool ExampleApp::askToStop(const QString &question)
{
    centralwidget->setEnabled(false);
    return HabitGuard::askToStop(this, kTitle, question);
}

QWidget *ExampleApp::harmlessFocus() const
{
    // The name field during a shift, where the next name goes; during an
    // answer, with every field greyed out, the form itself, which takes
    // no key.
    return EditStudentName->isEnabled() ? static_cast<QWidget *>(EditStudentName) : centralwidget;
}

void ExampleApp::warn(const QString &text, const QString &detail)
{
    showBox(QMessageBox::Warning, text, detail);
}

void ExampleApp::inform(const QString &text, const QString &detail)
{
    showBox(QMessageBox::Information, text, detail);
}

void ExampleApp::showBox(QMessageBox::Icon icon, const QString &text, const QString &detail)
{
    // Nobody is left to read it once the program is being ended.
    if (ending) {
        qWarning("not shown while ending: %s", qPrintable(text));
        return;
    }
    // Plain text: the boxes quote typed names and paths, which must show
    // as typed even when they look like markup.
    // Never stacked on an alarm: one that is open steps aside meanwhile.
    AlarmBoard::Hold hold(alarms);
    QMessageBox box(icon, kTitle, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    setPlainInformativeText(box, detail);
    // It comes unasked, often at the end of a recording while the next
    // name is being typed: a key meant for the name must not close it.
    HabitGuard::pauseKeys(box);
    box.exec();
}

void ExampleApp::holdAlarmsUntilTold()
{
    // The box that tells how a recording ended comes first, the faults
    // still raised after it: none opens between the stop and that box.
    auto hold = std::make_shared<AlarmBoard::Hold>(alarms);
    saves.whenIdle([hold] {});
}

void ExampleApp::tellWhenNoBoxOpen(std::function<void()> tell)
{
    saves.held();
    alarms.whenNoBoxOpen([this, tell] {
        // A program being ended tells nothing more; the ending closed the
        // question this waited for.
        if (saves.telling())
            tell();
        saves.settled();
    });
}

void ExampleApp::warnNotStarted(const QString &program, const QString &consequence)
{
    warn(QStringLiteral("Не удалось запустить %1. %2\n\nСообщите об этом системному "
                        "администратору: программа должна быть установлена.")
             .arg(recording::describeProgram(program), consequence));
}

bool ExampleApp::holdsAudio(const QString &path)
{
    const QFileInfo file(path);
    return file.isFile() && file.size() >= recording::minimumAudioBytes;
}

QString ExampleApp::cutOffText(const recording::SaveOutcome &outcome, const QString &whatToDo)
{
    if (!outcome.writerKilled)
        return QString();
    const qint64 seconds = outcome.facts.lengthMs >= 0 ? outcome.facts.lengthMs / 1000 : -1;
    const QString held =
        seconds < 0 ? QStringLiteral("В файле нет звука, который удалось бы прочитать.")
        : seconds < 3600
            ? QStringLiteral("В файле %1 записи.").arg(recording::minutesSeconds(int(seconds)))
            : QStringLiteral("В файле %1 записи.").arg(recording::hoursMinutesSeconds(int(seconds)));
    return QStringLiteral("Запись оборвана: программа записи не закончила файл за %1 секунд после "
                          "остановки, и станция прервала её. %2\n\nЗапись оборвана в %3. %4")
        .arg(RecordingSession::writerWaitMs() / 1000.0)
        .arg(whatToDo, recording::clockText(outcome.writerKilledAt.time()), held);
}

void ExampleApp::warnNotJournaled(const QString &path)
{
    warn(QStringLiteral("Запись сохранена, но не внесена в журнал смены:\n%1\n\nПри сдаче записей "
                        "её нельзя будет сверить с журналом. Сообщите системному администратору.")
             .arg(path));
}

void ExampleApp::raiseStopped(const QString &key, const QString &path, const QDateTime &since,
                              const QString &text, const QString &detail,
                              const QString &diskFullText)
{
    // A full disk is told as such: the microphone is not the thing to check.
    const qint64 free = recording::freeBytes(disk.recordingsFolder());
    const bool diskFull = (free >= 0 && free < kDiskFullBytes) ||
                          recording::toolLogSaysDiskFull(since.toMSecsSinceEpoch());
    if (!diskFull) {
        alarms.raise(key, text, detail);
        return;
    }
    // What the file kept: from its summary frame where the capture wrote
    // one, else counted frame by frame, which reads the whole file (most of
    // a second for a long shift) and so runs in a thread of its own.
    recording::RecoveredRecording item;
    item.path = path;
    item.seconds = recording::taggedSeconds(path);
    recording::measureInBackground(
        {item}, this,
        [this, key, path, diskFullText](const QList<recording::RecoveredRecording> &measured) {
            // Stopped meanwhile by the operator: its alarm is over.
            const bool runs = (shift_session && shift_session->path() == path &&
                               !shift_session->ended()) ||
                              (answer_session && answer_session->path() == path &&
                               !answer_session->ended());
            if (!runs)
                return;
            const double seconds = measured.value(0).seconds;
            const QString kept =
                seconds > 0 ? QStringLiteral("В файле сохранено %1 записи до этой минуты.")
                                  .arg(recording::minutesSeconds(qRound(seconds)))
                            : QStringLiteral("В файле ничего не сохранилось.");
            alarms.raise(key, diskFullText, QStringLiteral("%1\n%2").arg(path, kept));
        });
}

bool ExampleApp::roomFor(qint64 seconds, const QString &what)
{
    const qint64 needed = recording::recordingBytes(seconds);
    const qint64 free = recording::freeBytes(disk.recordingsFolder());
    if (free < 0 || free >= needed)
        return true;
    const auto megabytes = [](qint64 bytes) { return QString::number(bytes / 1000000); };
    QMessageBox box(QMessageBox::Question, kTitle,
                    QStringLiteral("На диске мало места: запись оборвётся, когда оно кончится. "
                                   "Лучше ответьте «Нет» и попросите системного администратора "
                                   "освободить место.\n\nНачать запись всё равно?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    setPlainInformativeText(box, QStringLiteral("Свободно %1 МБ, а для %2 нужно около %3 МБ.")
                                     .arg(megabytes(free), what, megabytes(needed)));
    HabitGuard::takeNoBareLetters(box);
    return box.exec() == QMessageBox::Yes;
}
