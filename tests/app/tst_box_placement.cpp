// The station's boxes never hide the clocks, and the alarm's box keeps its
// button where the operator reaches for it.
#include "app/box_placement.h"
#include "app/station_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

using namespace testsupport;

class TestBoxPlacement : public QObject
{
    Q_OBJECT

private slots:
    void clearOfTheClocks_data();
    void clearOfTheClocks();
    void alarmKeepsItsButton();
    void tallestAlarmFitsASmallScreen();
    void shownBoxClearOfTheCountdown();
};

namespace {

// The clocks of a real window, relative to its top left corner; the
// countdown first.
QVector<QRect> clocksOf(ExampleApp &a)
{
    QVector<QRect> clocks;
    for (QWidget *clock : {static_cast<QWidget *>(a.LabelStudentTimer),
                           static_cast<QWidget *>(a.PbarStudent),
                           static_cast<QWidget *>(a.LabelMainTimer)})
        clocks << QRect(clock->mapTo(&a, QPoint(0, 0)), clock->size());
    return clocks;
}

QRect globalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

void TestBoxPlacement::clearOfTheClocks_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("box"); // empty: the alarm's own box
    // A window manager's panel takes some of the height.
    QTest::addColumn<int>("panel");
    // How many of the clocks it keeps clear: all, or just the countdown.
    QTest::addColumn<int>("clear");
    QTest::newRow("1024×768, alarm") << QSize(1024, 768) << QSize() << 0 << 3;
    QTest::newRow("1024×768 with a panel, alarm") << QSize(1024, 768) << QSize() << 32 << 3;
    QTest::newRow("1024×768, question") << QSize(1024, 768) << QSize(420, 140) << 32 << 3;
    QTest::newRow("1366×768, alarm") << QSize(1366, 768) << QSize() << 32 << 3;
    QTest::newRow("1366×768, tall warning") << QSize(1366, 768) << QSize(520, 260) << 0 << 1;
    QTest::newRow("1024×768, tall warning") << QSize(1024, 768) << QSize(520, 300) << 32 << 1;
    QTest::newRow("1920×1080, tall warning") << QSize(1920, 1080) << QSize(520, 300) << 40 << 3;
}

void TestBoxPlacement::clearOfTheClocks()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, box);
    QFETCH(int, panel);
    QFETCH(int, clear);
    StandInPath path;
    Station s;
    ExampleApp &a = *s.app;
    if (box.isEmpty())
        box = AlarmBox(&a, nullptr).size();
    // The window where the form puts it on such a screen, at its first size.
    const QRect window(screen.width() / 2 - 400, screen.height() / 2 - 300 - 48, 800, 650);
    QVector<QRect> clocks = clocksOf(a);
    for (QRect &clock : clocks)
        clock.translate(window.topLeft());
    const QRect available(0, 0, screen.width(), screen.height() - panel);
    const QRect placed = placeClearOf(box, window, clocks, available);
    QVERIFY2(available.contains(placed), "off the screen");
    for (const QRect &clock : clocks.mid(0, clear))
        QVERIFY2(!placed.intersects(clock), "over a clock");
}

void TestBoxPlacement::alarmKeepsItsButton()
{
    StandInPath path;
    Station s;
    ExampleApp &a = *s.app;
    s.boxes.answer(QStringLiteral("Первая неполадка"), QMessageBox::Ok, [] { return false; });
    a.alarms.raise(QStringLiteral("shift-a"), QStringLiteral("Первая неполадка."),
                   QStringLiteral("Запись смены: с 10:00:00."));
    QTRY_VERIFY(a.alarms.box() && a.alarms.box()->isVisible());
    QMessageBox *box = a.alarms.box();
    const QRect ok = globalRect(box->button(QMessageBox::Ok));
    const QSize size = box->size();
    // The watches add to the open box, much more than it has room for.
    for (int i = 0; i < 12; ++i)
        a.alarms.raise(QStringLiteral("answer-%1").arg(i),
                       QStringLiteral("Неполадка номер %1: проверьте микрофон.").arg(i),
                       QStringLiteral("Запись ответа: с 10:%1:00, файл\n"
                                      "/home/operator/Музыка/ТАЛВО/9_А/Иванов.mp3")
                           .arg(i, 2, 10, QLatin1Char('0')));
    QCoreApplication::processEvents();
    QCOMPARE(a.alarms.box(), box);
    QCOMPARE(box->size(), size);
    QCOMPARE(globalRect(box->button(QMessageBox::Ok)), ok);
    // Nothing is lost: what does not fit scrolls.
    QVERIFY(box->informativeText().contains(QStringLiteral("10:11:00")));
    for (int i = 0; i < 12; ++i)
        a.alarms.clear(QStringLiteral("answer-%1").arg(i));
    a.alarms.clear(QStringLiteral("shift-a"));
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!a.alarms.box());
}

// The most an alarm box names: the microphone muted for both recordings,
// with long paths, and silence on top. On a 1024×768 screen with a 40-px
// panel it is whole above the panel, clear of the countdown, and shows
// without a scroll bar which recordings it concerns and what happened.
void TestBoxPlacement::tallestAlarmFitsASmallScreen()
{
    StandInPath path;
    Station s;
    ExampleApp &a = *s.app;
    const QString folder = QStringLiteral("/home/operator/Музыка/ТАЛВО/Записи_смены_2_поток_1_"
                                          "кабинет_14/");
    const QString mute = QStringLiteral(
        "Звук микрофона «Встроенный микрофон, аналоговое стерео (Family 17h HD Audio "
        "Controller)» отключён: запись идёт без звука.\n\nВключите звук: откройте «Регулятор "
        "громкости PulseAudio» из меню программ и на вкладке «Устройства ввода» снимите у "
        "«Встроенный микрофон, аналоговое стерео (Family 17h HD Audio Controller)» отключение "
        "звука, проверьте и кнопку на самом микрофоне или гарнитуре. Запись продолжается.");
    const QString silence = QStringLiteral(
        "Микрофон не слышно: в записи тишина. Проверьте, что микрофон подключён и включён и что "
        "звук на нём не выключен кнопкой; если не помогло, позовите системного администратора.");
    const QString answerFile = folder + QStringLiteral("11_Б/Константинопольская_Александра_"
                                                       "Владиславовна_10-15-42_ОВЗ.mp3");
    const QString shiftFile = folder + QStringLiteral("Запись_смены_2_1_14_09-00-00.mp3");
    s.boxes.answer(QStringLiteral("Звук микрофона"), QMessageBox::Ok, [] { return false; });
    a.alarms.raise(QStringLiteral("answer-input"), mute,
                   QStringLiteral("Запись ответа: с 10:20:01.\n") + answerFile, 0);
    a.alarms.raise(QStringLiteral("shift-input"), mute,
                   QStringLiteral("Запись смены: с 10:20:01.\n") + shiftFile, 0);
    a.alarms.raise(QStringLiteral("shift-silence"), silence,
                   QStringLiteral("Запись смены: тишина с 10:20:03, сказанное в это время не "
                                  "записано.\n") + shiftFile, 0);
    QTRY_VERIFY(a.alarms.box() && a.alarms.box()->isVisible());
    auto *box = qobject_cast<AlarmBox *>(a.alarms.box());
    QVERIFY(box);

    // Shown without scrolling: the text the box chose fits its label.
    const auto *label = box->findChild<QLabel *>(QStringLiteral("alarm_text"));
    QVERIFY(label && label->isVisible());
    QCOMPARE(label->text(), box->shownText());
    const QRect needed = label->fontMetrics().boundingRect(
        QRect(0, 0, label->width(), 1 << 20), Qt::TextWordWrap, label->text());
    QVERIFY2(needed.height() <= label->height(),
             qPrintable(QStringLiteral("%1 > %2").arg(needed.height()).arg(label->height())));
    for (const QScrollBar *bar : box->findChildren<QScrollBar *>())
        QVERIFY(!bar->isVisible());
    // The recordings it concerns first, then what happened; the rest, in
    // full, under the details.
    const QString shown = box->shownText();
    QVERIFY2(shown.startsWith(QStringLiteral("Запись ответа: с 10:20:01. Запись смены: с "
                                             "10:20:01.\nЗвук микрофона")),
             qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Микрофон не слышно")), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral("«Показать подробности».")), qPrintable(shown));
    QVERIFY(!shown.contains(answerFile));
    for (const QString &whole : {answerFile, shiftFile, mute, silence})
        QVERIFY(box->detailedText().contains(whole));

    // Placed on such a screen, frame and all, where the form puts the window.
    const QRect available(0, 0, 1024, 768 - 40);
    const int titleBar = 28;
    const QRect window(1024 / 2 - 400, 768 / 2 - 300 - 48, 800, 650 + titleBar);
    QVector<QRect> clocks = clocksOf(a);
    for (QRect &clock : clocks)
        clock.translate(window.topLeft() + QPoint(0, titleBar));
    QCOMPARE(box->size(), AlarmBox::sizeFor(available));
    const QRect placed =
        placeClearOf(box->size() + QSize(0, titleBar), window, clocks, available);
    QVERIFY2(available.contains(placed), "beyond the free area");
    for (const QRect &countdown : clocks.mid(0, 2))
        QVERIFY2(!placed.intersects(countdown), "over the countdown");

    // "Показать подробности" opens the rest in the box, and closing it again
    // gives the box back its own size.
    QAbstractButton *details = nullptr;
    for (QAbstractButton *button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::ActionRole)
            details = button;
    QVERIFY(details);
    const QSize own = box->size();
    details->click();
    QTRY_VERIFY(box->height() > own.height());
    details->click();
    QTRY_COMPARE(box->size(), own);

    for (const char *key : {"answer-input", "shift-input", "shift-silence"})
        a.alarms.clear(QLatin1String(key));
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!a.alarms.box());
}

// The same rule at work on a box the station really shows, on the screen
// the tests have.
void TestBoxPlacement::shownBoxClearOfTheCountdown()
{
    StandInPath path;
    Station s;
    ExampleApp &a = *s.app;
    QVERIFY(QTest::qWaitForWindowExposed(&a));
    s.boxes.answer(QStringLiteral("Тестовая неполадка"), QMessageBox::Ok, [] { return false; });
    a.alarms.raise(QStringLiteral("answer-test"), QStringLiteral("Тестовая неполадка."));
    QTRY_VERIFY(a.alarms.box() && a.alarms.box()->isVisible());
    const QRect box = a.alarms.box()->frameGeometry();
    const QRect screen = a.windowHandle()->screen()->availableGeometry();
    QVector<QRect> clocks = clocksOf(a);
    const QRect window = a.frameGeometry();
    for (QRect &clock : clocks)
        clock.translate(a.mapToGlobal(QPoint(0, 0)));
    // Where the rule finds room on this screen for the box and its frame,
    // the box is there.
    const QRect expected = placeClearOf(box.size(), window, clocks, screen);
    QCOMPARE(box.topLeft(), expected.topLeft());
    QVERIFY2(!box.intersects(clocks.first()), "over the countdown");
    a.alarms.clear(QStringLiteral("answer-test"));
    a.alarms.box()->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!a.alarms.box());
}

QTEST_MAIN(TestBoxPlacement)
#include "tst_box_placement.moc"
