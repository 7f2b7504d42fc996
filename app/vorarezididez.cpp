#include "app/vorarezididez.h"

#include "app/calm_busy_style.h"
#include "app/ending_signals.h"
#include "app/station_lock.h"
#include "recording/created_file.h"
#include "recording/leftover_captures.h"
#include "recording/time_text.h"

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

const char *const ExampleApp::platformMarker = "/etc/astra_version";

namespace {
const QString kTitle = QStringLiteral("Внимание!");
} // namespace

ExampleApp::ExampleApp(const QString &marker, QWidget *parent)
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
    // would go on recording the room, and could be stopped by no one.
    recoverLeftovers();
    // Connected while the operator reads the notice below, so that the
    // sound test finds the server listed.
    connect(&input_watch, &recording::SourceWatch::changed, this, &ExampleApp::checkInputs);
    input_watch.start();

    QMessageBox::warning(this, kTitle,
                         QStringLiteral("Перед началом тестовой записи убедитесь в корректности "
                                        "выбора устройства захвата звука и его настроек в "
                                        "регуляторе громкости PulseAudio!"));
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
    new CalmBusyStyle(PbarMain);
    // The clocks and bars change every second or faster for hours. Each
    // fills its own background (the window's colour, so nothing changes to
    // the eye): a see-through widget has the central widget and the window
    // paint the area under it before every change of its own.
    for (QWidget *changing : std::initializer_list<QWidget *>{
             PbarTestRecord, PbarMain, PbarStudent, LabelMainTimer, LabelStudentTimer})
        changing->setAutoFillBackground(true);

    habits.guard(BtnStopMainRecord);
    habits.guard(BtnStopStudentRecord);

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
        endAnswerOnSignal();
    if (timer_main_record->isActive()) {
        timer_main_record->stop();
        shift_watch.stop();
        shift_input.stop();
        recording::stopCapture(shift_capture);
    }
    // A question left open would let a recording start while the program
    // goes; each is answered as Esc would answer it.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *box = qobject_cast<QMessageBox *>(window))
            box->reject();
    }
    // The files are finished before the program goes, within the few
    // seconds a shutdown allows. The window's events go on meanwhile.
    recording::whenEnded({test_capture.lame.handle, answer_capture.handle,
                          shift_capture.lame.handle},
                         writerWaitMs, this, [this](bool allEnded) {
                             if (!allEnded)
                                 qWarning("a capture had not finished its file in %d ms; the "
                                          "program ends all the same",
                                          writerWaitMs);
                             emit ended();
                         });
}

void ExampleApp::recoverLeftovers()
{
    const QList<recording::RecoveredRecording> recovered = recording::endLeftoverCaptures(
        {disk.recordingsFolder()}, {disk.testRecordingPath()}, 10000);
    if (recovered.isEmpty())
        return;
    QStringList lines;
    for (const recording::RecoveredRecording &item : recovered) {
        QString length = item.seconds >= 0
                             ? recording::minutesSeconds(qRound(item.seconds))
                             : QStringLiteral("длительность не удалось определить");
        if (!item.ended)
            length += QStringLiteral(", запись ещё не остановилась");
        lines << QStringLiteral("%1 (%2)").arg(disk.shown(item.path), length);
    }
    warn(QStringLiteral("Прошлый запуск программы записи завершился аварийно, а начатые в нём "
                        "записи продолжались. Теперь они остановлены и сохранены "
                        "(в скобках — длительность):\n\n%1\n\nНовые записи их не заменят.")
             .arg(lines.join(QLatin1Char('\n'))));
}

bool ExampleApp::ask(const QString &question)
{
    centralwidget->setEnabled(false);
    if (ending)
        return false;
    return QMessageBox::question(this, kTitle, question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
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

void ExampleApp::warnAfterTick(const QString &text, const QString &detail)
{
    QTimer::singleShot(0, this, [this, text, detail] { warn(text, detail); });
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

bool ExampleApp::recordingSaved(const QString &path)
{
    const QFileInfo file(path);
    // "Saved" is said only of what a power cut would leave: the file's data
    // and its name in the folder on the disk, not in the kernel's cache.
    return file.isFile() && file.size() >= recording::minimumAudioBytes &&
           recording::syncToDisk(path);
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
    QApplication app(argc, argv);
    // Qt's own words (Yes, No, OK on the message boxes) in Russian, where
    // the system has Qt's translations installed.
    QTranslator qtWords;
    if (qtWords.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtWords);
    // Before anything is touched: a second station must not stop, overwrite
    // or recover the first one's recordings.
    StationLock lock;
    if (!lock.claim())
        return 1;
    EndingSignals endings;
    ExampleApp window;
    if (!window.passedPlatformGate())
        return 1;
    QObject::connect(&endings, &EndingSignals::arrived, &window, &ExampleApp::end_on_signal);
    QObject::connect(&window, &ExampleApp::ended, &app, [] { QApplication::exit(0); });
    window.show();
    app.exec();
    return 0;
}
#endif
