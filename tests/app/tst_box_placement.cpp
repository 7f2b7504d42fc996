// The station's boxes never hide the clocks, and the alarm's box keeps its
// button where the operator reaches for it.
#include "app/box_placement.h"
#include "app/station_fixture.h"

#include <QAbstractButton>
#include <QScreen>
#include <QtTest>

using namespace testsupport;

class TestBoxPlacement : public QObject
{
    Q_OBJECT

private slots:
    void clearOfTheClocks_data();
    void clearOfTheClocks();
    void alarmKeepsItsButton();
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
    // Where the rule finds room on this screen, the box is there.
    const QRect expected = placeClearOf(a.alarms.box()->size(), window, clocks, screen);
    QCOMPARE(box.topLeft(), expected.topLeft());
    QVERIFY2(!box.intersects(clocks.first()), "over the countdown");
    a.alarms.clear(QStringLiteral("answer-test"));
    a.alarms.box()->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!a.alarms.box());
}

QTEST_MAIN(TestBoxPlacement)
#include "tst_box_placement.moc"
