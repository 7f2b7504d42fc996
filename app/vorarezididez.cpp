#include "app/vorarezididez.h"
#include "app/box_placement.h"

#include "app/calm_busy_style.h"
#include "app/ending_signals.h"
#include "app/steady_clocks.h"
#include "app/station_main.h"
#include "records/created_file.h"
#include "capture/leftover_captures.h"
#include "capture/tool_log.h"
#include "records/time_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <unistd.h>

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
        QMessageBox::warning(this, kTitle,
                             QStringLiteral("Перед началом тестовой записи убедитесь в "
                                            "корректности выбора устройства захвата звука и его "
                                            "настроек в регуляторе громкости PulseAudio!"));
    recording::createFolder(disk.musicFolder());

    LabelDateInfo->setText(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));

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

void ExampleApp::closeEvent(QCloseEvent *event)
{
    // The shift clock runs exactly while the shift is being recorded.
    if (timer_main_record && timer_main_record->isActive()) {
        warn(QStringLiteral("Идет запись смены!"));
        event->ignore();
        return;
    }
    // No capture outlives the window: a sound test that is still running
    // is simply abandoned, as a rejected one would be. Its lame finishes
    // the abandoned file by itself at the end of its input.
    stopSoundTest();
    // A recording stopped just now is saved and told first; the window
    // closes once that is over.
    if (saves.busy()) {
        event->ignore();
        saves.whenIdle([this] { close(); });
        return;
    }
    event->accept();
}

void ExampleApp::stopSoundTest()
{
    timer_test_record->stop();
    // Only while it still waits: once it has told, the rest of the test is
    // already under way and the object goes by itself.
    if (test_wait && !test_wait->isFinished())
        delete test_wait;
    recording::stopCapture(test_capture);
    recording::stopCapture(test_playback);
}

void ExampleApp::end_on_signal()
{
    if (ending)
        return;
    ending = true;
    centralwidget->setEnabled(false);
    stopSoundTest();
    if (timer_srudent_record->isActive())
        endAnswerOnSignal(true);
    if (timer_main_record->isActive())
        endShiftOnSignal();
    // Whatever is being saved is saved whole, but nothing more is told.
    saves.stopTelling();
    // A question left open would let a recording start while the program
    // goes; each is answered as Esc would answer it.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *box = qobject_cast<QMessageBox *>(window))
            box->reject();
    }
    // The files are finished and saved before the program goes, within the
    // few seconds a shutdown allows: synced, their report lines and journal
    // records written. The window's events go on meanwhile.
    recording::whenEnded({test_capture.lame.handle, answer_capture.handle,
                          shift_capture.lame.handle},
                         writerWaitMs, this, [this](bool allEnded) {
                             if (!allEnded)
                                 qWarning("a capture had not finished its file in %d ms; the "
                                          "program ends all the same",
                                          writerWaitMs);
                             saves.whenIdle([this] { emit ended(); });
                         });
}

namespace {

// Waits for a process without touching the event loop, which may be the
// very thing that is failing.
bool waitQuietly(const recording::ProcessHandle &process, int timeoutMs)
{
    for (int waited = 0; process.alive(); waited += 20) {
        if (waited >= timeoutMs)
            return false;
        ::usleep(20000);
    }
    return true;
}

} // namespace

void ExampleApp::end_at_exit()
{
    if (!ending) {
        ending = true;
        // Through the station's own handles only, and nothing of the event
        // loop's; the report line is written at once, before any waiting.
        recording::stopCapture(test_capture);
        recording::stopCapture(test_playback);
        if (timer_srudent_record->isActive())
            endAnswerOnSignal(false);
        if (timer_main_record->isActive()) {
            shift_watch.stop();
            recording::stopCapture(shift_capture);
            saves.save(shiftSaveJob(count, QDateTime::currentDateTime()),
                       [](const recording::SaveOutcome &) {});
        }
    }
    // The files are finished before the program goes. An exit that comes
    // while end_on_signal waits (the display lost during a shutdown) waits
    // here for what was stopped there.
    for (const recording::ProcessHandle *writer :
         {&test_capture.lame.handle, &answer_capture.handle, &shift_capture.lame.handle})
        waitQuietly(*writer, writerWaitMs);
    // And saved, here and now: no event will come to start the saving.
    saves.finishNow();
}

bool ExampleApp::ask(const QString &question, const QString &detail)
{
    centralwidget->setEnabled(false);
    if (ending)
        return false;
    QMessageBox box(QMessageBox::Question, kTitle, question, QMessageBox::Yes | QMessageBox::No,
                    this);
    setPlainInformativeText(box, detail);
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
    box.exec();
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
    const double seconds = recording::recordingSeconds(path);
    const QString kept =
        seconds > 0 ? QStringLiteral("В файле сохранено %1 записи до этой минуты.")
                          .arg(recording::minutesSeconds(qRound(seconds)))
                    : QStringLiteral("В файле ничего не сохранилось.");
    alarms.raise(key, diskFullText, QStringLiteral("%1\n%2").arg(path, kept));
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
    return box.exec() == QMessageBox::Yes;
}

#ifndef VORAREZIDIDEZ_NO_MAIN
int main(int argc, char *argv[])
{
    // Before Qt opens anything: a descriptor 0-2 left closed by the launcher
    // would otherwise become one of Qt's files.
    recording::openStandardDescriptors();
    // The windows are drawn by the processor and use no OpenGL. Left to
    // itself, Qt on X11 loads the system's OpenGL driver for the first
    // window all the same (with Mesa, its LLVM as well): some 40 ms of the
    // start-up before the first window shows, and memory, for nothing. A
    // setting made by the administrator stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // The window changes only small areas (the busy bar's chunk, the clocks)
    // several times a second, for hours. Through X's shared memory, Qt first
    // waits for a round trip to the X server before each such paint, so that
    // the server has finished reading the last one; sending the few
    // kilobytes over the connection instead costs less (with a shift and an
    // answer recording, 0.38 % of a core against 0.49-0.56 %, by
    // `bench/run.sh --only cpu`). Whoever sets the variable decides.
    // Qt reads it only as it connects to the display; the programs the
    // station starts get the environment as it was.
    const bool sharedMemoryChosen = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (!sharedMemoryChosen)
        qputenv("QT_XCB_NO_MITSHM", "1");
    // Qt's own event loop does less at each wake-up than GLib's, which the
    // station does not need: its sound-server watch runs a loop of its own
    // (with a shift and an answer recording, 0.38 % of a core against
    // 0.47 %, median of 3 by `bench/run.sh --only cpu`). Set, the variable
    // is the administrator's choice ("QT_NO_GLIB=" keeps GLib's).
    const bool loopChosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!loopChosen)
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    if (!sharedMemoryChosen)
        qunsetenv("QT_XCB_NO_MITSHM");
    if (!loopChosen)
        qunsetenv("QT_NO_GLIB");
    // Qt's own words (Yes, No, OK on the message boxes) in Russian, where
    // the system has Qt's translations installed.
    QTranslator qtWords;
    if (qtWords.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtWords);
    return runStation(QString::fromLatin1(ExampleApp::platformMarker));
}
#endif
