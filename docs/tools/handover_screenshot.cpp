// Draws the guide's picture of the hand-over window from the real window.
//
//   handover_screenshot OUTPUT_FOLDER
//
// A shift is made in a throwaway home as the station leaves one (real MP3s
// made by lame, the report and the journal written by the station's own
// modules; one answer silent throughout), the window is opened at the size
// of a 1024×768 screen, "Проверить смену" is pressed as the technician
// would, and the silent answer's row is chosen before the picture is taken.
//
// Run it through docs/make-screenshots.sh.

#include "handover/shift_builder.h"
#include "handover_app/handover_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <cstdio>

namespace {

int fail(const char *what)
{
    std::fprintf(stderr, "handover_screenshot: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QTranslator qtWords;
    if (qtWords.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        application.installTranslator(&qtWords);
    if (argc != 2)
        return fail("usage: handover_screenshot OUTPUT_FOLDER");
    const QString output = QDir(QString::fromLocal8Bit(argv[1])).filePath(
        QStringLiteral("handover-check.png"));

    QTemporaryDir home;
    testsupport::ShiftBuilder shift(home.path(), QStringLiteral("2"), QStringLiteral("1"),
                                    QStringLiteral("14"));
    shift.addAnswer(QStringLiteral("9 А"), QStringLiteral("Петров Пётр Иванович"), 6);
    shift.addAnswer(QStringLiteral("9 А"), QStringLiteral("Иванова Мария Сергеевна"), 6);
    shift.addAnswer(QStringLiteral("9 Б"), QStringLiteral("Орлова Вера Николаевна"), 20, true);
    shift.addAnswer(QStringLiteral("9 Б"), QStringLiteral("Зайцев Олег Петрович"), 6);
    if (!shift.finish(45))
        return fail("the shift could not be made (is lame installed?)");

    handover::HandoverWindow window(shift.recordingsFolder());
    window.resize(1004, 620); // a 1024×768 screen, less the frame and the panel
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return fail("the window was not shown");
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BtnCheck")),
                      Qt::LeftButton);
    for (int i = 0; i < 600 && window.busy(); ++i)
        QTest::qWait(100);
    if (window.busy() || window.table()->rowCount() != 5)
        return fail("the check did not end with a row per recording");
    window.table()->selectRow(3); // the silent answer
    QTest::qWait(200);
    if (!window.grab().save(output, "PNG"))
        return fail("the picture could not be written");
    std::printf("%s\n", qPrintable(output));
    return 0;
}
