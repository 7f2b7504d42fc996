#include "app/vorarezididez.h"

#include "app/calm_busy_style.h"

#include "recording/created_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <csignal>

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

    QMessageBox::warning(this, kTitle,
                         QStringLiteral("Перед началом тестовой записи убедитесь в корректности "
                                        "выбора устройства захвата звука и его настроек в "
                                        "регуляторе громкости PulseAudio!"));
    recording::createFolder(disk.musicFolder());

    LabelDateInfo->setText(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));

    PbarTestRecord->hide();
    PbarMain->hide();
    PbarStudent->hide();
    new CalmBusyStyle(PbarMain);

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
    event->accept();
}

bool ExampleApp::ask(const QString &question)
{
    centralwidget->setEnabled(false);
    return QMessageBox::question(this, kTitle, question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void ExampleApp::warn(const QString &text)
{
    showBox(QMessageBox::Warning, text);
}

void ExampleApp::warnAfterTick(const QString &text)
{
    QTimer::singleShot(0, this, [this, text] { warn(text); });
}

void ExampleApp::inform(const QString &text)
{
    showBox(QMessageBox::Information, text);
}

void ExampleApp::showBox(QMessageBox::Icon icon, const QString &text)
{
    // Plain text: the boxes quote typed names and paths, which must show
    // as typed even when they look like markup.
    QMessageBox box(icon, kTitle, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ExampleApp::warnNotStarted(const QString &program, const QString &consequence)
{
    warn(QStringLiteral("Не удалось запустить %1. %2\n\nСообщите об этом системному "
                        "администратору: программа должна быть установлена.")
             .arg(recording::describeProgram(program), consequence));
}

void ExampleApp::stopCapture(const QString &program, pid_t pid)
{
    if (recording::stopByName(program).started)
        return;
    // Without pkill the capture would run on unnoticed; end the one this
    // window started directly and say so.
    if (pid > 0)
        ::kill(pid, SIGTERM);
    warnNotStarted(QStringLiteral("pkill"),
                   QStringLiteral("Запись остановлена без неё, но программа неполная."));
}

bool ExampleApp::recordingSaved(pid_t writer, const QString &path)
{
    // lame and ffmpeg finish their files after the signal; give them a
    // bounded moment while the window stays responsive.
    if (writer > 0)
        recording::waitForExit(writer, 5000);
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
    return QMessageBox::question(
               this, kTitle,
               QStringLiteral("На диске осталось %1 МБ, а для %2 нужно около %3 МБ. Когда место "
                              "кончится, запись оборвётся.\n\nОсвободите место на диске или "
                              "сообщите системному администратору.\n\nНачать запись всё равно?")
                   .arg(megabytes(free), what, megabytes(needed)),
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

#ifndef VORAREZIDIDEZ_NO_MAIN
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Qt's own words (Yes, No, OK on the message boxes) in Russian, where
    // the system has Qt's translations installed.
    QTranslator qtWords;
    if (qtWords.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtWords);
    ExampleApp window;
    if (!window.passedPlatformGate())
        return 1;
    window.show();
    app.exec();
    return 0;
}
#endif
