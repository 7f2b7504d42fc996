/*
 * Builds the main window under a throwaway HOME and checks the state its constructor leaves. The
 * constructor is given the path of a marker: where nothing is there, it warns and stops early;
 * otherwise it makes the music folder and shows one notice. As these boxes come up during
 * construction, their answers are queued before the window is made.
 */
#include "app/station_fixture.h"

#include <QDate>
#include <QFileInfo>
#include <QtTest>

using namespace testsupport;

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void refusedWithoutMarker();
    void opensUntestedWithNoticeFirst();
    void closesWhenNoShiftRuns();
};

void TestStartup::refusedWithoutMarker()
{
    TempHome home;
    ModalAnswerer boxes;
    boxes.answer(QStringLiteral("Требуется ОС Astra Linux SE!"), QMessageBox::Ok);
    ExampleApp app(home.path() + QStringLiteral("/no/astra_version"));
    QVERIFY(!app.passedPlatformGate());
    QCOMPARE(boxes.seenTexts(), QStringList{QStringLiteral("Требуется ОС Astra Linux SE!")});
    QCOMPARE(boxes.seen().first().title, QStringLiteral("Внимание!"));
    QCOMPARE(boxes.seen().first().icon, QMessageBox::Warning);
    QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/Музыка")));
    QVERIFY(!app.isVisible());
    QVERIFY(!app.timer_main_record); // no later step ran
}

void TestStartup::opensUntestedWithNoticeFirst()
{
    // A folder at the marker's path counts as well as a file.
    TempHome home;
    ModalAnswerer boxes;
    // Starts as true, so a notice that never came fails the check. While the constructor runs,
    // created is still null and the callback gives false, which tells a notice before the window
    // from one over it.
    bool windowShownDuringNotice = true;
    ExampleApp *created = nullptr;
    boxes.answer(QStringLiteral("Перед началом тестовой записи убедитесь в корректности выбора "
                                "устройства захвата звука и его настроек в регуляторе громкости "
                                "PulseAudio!"),
                 QMessageBox::Ok, [&] {
                     windowShownDuringNotice = created && created->isVisible();
                     return true;
                 });
    ExampleApp app(home.path());
    created = &app;
    QVERIFY(app.passedPlatformGate());
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().first().title, QStringLiteral("Внимание!"));
    QVERIFY(!windowShownDuringNotice);
    QVERIFY(QFileInfo(home.path() + QStringLiteral("/Музыка")).isDir());

    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QCOMPARE(app.LabelDateInfo->text(), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    QCOMPARE(phaseOf(app), QStringLiteral("Untested"));
    // Being children of the window, the timers are deleted with it.
    for (QTimer *t : {app.timer_test_record, app.timer_main_record, app.timer_srudent_record})
        QCOMPARE(t->parent(), &app);
    QCOMPARE(app.student_count, 900);
    QCOMPARE(app.progress_student, 100);
    QCOMPARE(app.count, 0);
    QCOMPARE(app.step, 0);
}

void TestStartup::closesWhenNoShiftRuns()
{
    Station station;
    // close() returns true only if the window accepted the closing; a confirmation box would have
    // added to the one box counted below.
    QVERIFY(station.app->close());
    QVERIFY(!station.app->isVisible());
    QCOMPARE(station.boxes.seen().size(), 1); // only the start-up notice
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
