// Draws the pictures of the operator's guide from the real window.
//
//   guide_screenshots OUTPUT_FOLDER
//
// The window controller is driven through an exam day as an operator would
// drive it (buttons clicked, fields typed, questions answered) with the
// tests' stand-ins for arecord, lame, ffmpeg and ffplay, so no sound device
// is needed. The clocks run in real time, so every time the pictures show
// agrees with the others. Before each picture the window's phase is read off
// its widgets; a window in another phase than the guide describes stops the
// run with an error instead of giving a wrong picture. At the end the files
// the day left in the throwaway home and the shift report are printed.
//
// Run it through docs/make-screenshots.sh: the buttons' icons come from the
// install folder.

#include "app/station_fixture.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <functional>

using namespace testsupport;

namespace {

QString outputFolder;
int problems = 0;

void problem(const QString &text)
{
    std::fprintf(stderr, "guide_screenshots: %s\n", qPrintable(text));
    ++problems;
}

void save(QWidget *widget, const QString &name)
{
    const QString path = QDir(outputFolder).filePath(name);
    const QPixmap picture = widget->grab();
    if (!picture.save(path, "PNG"))
        problem(QStringLiteral("cannot write %1").arg(path));
    else
        std::printf("%s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
}

// Types `text` into `edit` key by key, as the keyboard does: each key
// event carries its character, Cyrillic ones included.
void type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QApplication::sendEvent(edit, &release);
    }
    if (edit->text() != text)
        problem(QStringLiteral("typed \"%1\" but the field shows \"%2\"").arg(text, edit->text()));
}

// Lets the window repaint and its timers tick for `ms` of real time.
void pause(int ms)
{
    QTest::qWait(ms);
}

bool waitUntil(const std::function<bool()> &done)
{
    // A bound for a run that went wrong, not a speed limit.
    const int longestMs = 30000;
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > longestMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The picture of the whole window, taken only in the expected phase.
void shoot(ExampleApp &app, const QString &phase, const QString &name)
{
    QCoreApplication::processEvents();
    const QString seen = phaseOf(app);
    if (seen != phase) {
        problem(
            QStringLiteral("%1: the window is in phase \"%2\", not \"%3\"").arg(name, seen, phase));
        return;
    }
    save(&app, name);
}

// For ModalAnswerer: takes the picture of the message box on the screen
// before the answer is given.
std::function<bool()> boxPicture(const QString &name)
{
    return [name] {
        if (QWidget *box = QApplication::activeModalWidget())
            save(box, name);
        else
            problem(QStringLiteral("%1: no message box is open").arg(name));
        return true;
    };
}

void printDay(const QString &home)
{
    std::printf("\nFiles of the day under HOME:\n");
    QStringList files;
    QDirIterator it(home, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(home).relativeFilePath(it.next());
    files.sort();
    for (const QString &file : files) {
        std::printf("  %s (%lld bytes)\n", qPrintable(file),
                    static_cast<long long>(QFileInfo(QDir(home).filePath(file)).size()));
        if (file.contains(QStringLiteral("ОТЧЕТ-")))
            std::printf("    %s", qPrintable(readText(QDir(home).filePath(file))));
    }
}

// The two messages before the window: the start-up sound notice and, on any
// other system than Astra Linux SE, the platform gate.
void messagesBeforeTheWindow()
{
    {
        TempHome home;
        FakeMarker marker;
        ModalAnswerer boxes;
        boxes.answer(QStringLiteral("Перед началом тестовой записи"), QMessageBox::Ok,
                     boxPicture(QStringLiteral("message-sound-notice.png")));
        ExampleApp app(marker.path());
        if (boxes.pending() != 0)
            problem(QStringLiteral("the sound notice did not appear"));
    }
    {
        TempHome home;
        QTemporaryDir noMarker;
        ModalAnswerer boxes;
        boxes.answer(QStringLiteral("Требуется ОС Astra Linux SE!"), QMessageBox::Ok,
                     boxPicture(QStringLiteral("message-platform.png")));
        ExampleApp app(noMarker.filePath(QStringLiteral("astra_version")));
        if (boxes.pending() != 0 || app.passedPlatformGate())
            problem(QStringLiteral("the platform gate did not refuse"));
    }
}

void examDay()
{
    StandInPath path;
    Station s;
    ExampleApp &app = *s.app;
    pause(300);
    shoot(app, QStringLiteral("Untested"), QStringLiteral("phase-1-untested.png"));

    // The sound test: nine seconds of capture; the picture after a few.
    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
    click(app.BtnStartTestRecord);
    pause(3500);
    shoot(app, QStringLiteral("Testing"), QStringLiteral("phase-2-sound-test.png"));

    // The rest of the test at once, and the recording judged good.
    s.boxes.answer(QStringLiteral("Вас устраивает качество записи?"), QMessageBox::Yes,
                   boxPicture(QStringLiteral("message-quality.png")));
    while (app.timer_test_record->isActive())
        app.update_func();
    // The recording is judged once lame has finished it, an event later.
    if (!waitUntil([&] { return phaseOf(app) == QLatin1String("Ready"); }))
        problem(QStringLiteral("the sound test was not accepted"));
    type(app.EditChange, QStringLiteral("2"));
    type(app.EditFlow, QStringLiteral("1"));
    type(app.EditRoom, QStringLiteral("14"));
    pause(300);
    shoot(app, QStringLiteral("Ready"), QStringLiteral("phase-3-ready.png"));

    s.boxes.answer(QStringLiteral("Начать основную запись смены?"), QMessageBox::Yes,
                   boxPicture(QStringLiteral("message-start-shift.png")));
    click(app.BtnStartMainRecord);
    pause(5200);
    shoot(app, QStringLiteral("ShiftRecording"), QStringLiteral("phase-4-shift-recording.png"));

    type(app.EditStudentClass, QStringLiteral("10А"));
    type(app.EditStudentName, QStringLiteral("Иванова Мария Сергеевна"));
    s.boxes.answer(QStringLiteral("Начать запись ответа обучающегося?"), QMessageBox::Yes);
    click(app.BtnStartStudentRecord);
    pause(7200);
    shoot(app, QStringLiteral("Answering"), QStringLiteral("phase-5-answering.png"));

    s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes,
                   boxPicture(QStringLiteral("message-stop-answer.png")));
    s.boxes.answer(QStringLiteral("Запись ответа обучающегося завершена!"), QMessageBox::Ok,
                   boxPicture(QStringLiteral("message-answer-saved.png")));
    click(app.BtnStopStudentRecord);
    if (!waitUntil([&] { return s.boxes.pending() == 0; }))
        problem(QStringLiteral("the answer did not finish"));
    pause(300);
    shoot(app, QStringLiteral("ShiftRecording"), QStringLiteral("phase-6-answer-finished.png"));

    // The end of the shift, for the files it leaves; no picture.
    stopShift(s);
    if (!waitUntil([&] { return s.boxes.pending() == 0; }))
        problem(QStringLiteral("the shift did not finish"));
    if (s.boxes.unexpected() != 0)
        problem(QStringLiteral("unexpected messages: %1")
                    .arg(s.boxes.seenTexts().join(QStringLiteral(" | "))));
    printDay(s.home->path());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Qt's own words (Да, Нет) as the station shows them with the package's
    // recommended translations; the pictures are wrong without them.
    QTranslator qtWords;
    if (!qtWords.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        std::fprintf(stderr, "guide_screenshots: Qt's Russian words (qttranslations5-l10n) are "
                             "not installed\n");
        return 1;
    }
    application.installTranslator(&qtWords);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    outputFolder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(outputFolder)) {
        std::fprintf(stderr, "guide_screenshots: cannot create %s\n", argv[1]);
        return 1;
    }
    messagesBeforeTheWindow();
    examDay();
    if (problems != 0) {
        std::fprintf(stderr, "guide_screenshots: %d problem(s); the pictures are not right\n",
                     problems);
        return 1;
    }
    return 0;
}
