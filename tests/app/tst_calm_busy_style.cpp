#include "app/calm_busy_style.h"
#include "support/test_support.h"

#include <QEvent>
#include <QImage>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>


class TestCalmBusyStyle : public QObject
{
    Q_OBJECT

private slots:
    void framesOnlyWhileShown();
    void movesInStepWithTheClock();
    void framesShowWhatAWholePaintShows();
    void stopsBeingBusyAndLooksAsWithoutIt();
};

// A shift's bar is hidden for most of a station's day: it wakes nothing then.
void TestCalmBusyStyle::framesOnlyWhileShown()
{
    QProgressBar bar;
    bar.setRange(0, 0);
    bar.resize(300, 24);
    auto *style = new CalmBusyStyle(&bar);
    auto *frames = style->findChild<QTimer *>();
    QVERIFY(frames);
    QVERIFY(!frames->isActive());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QVERIFY(frames->isActive());
    bar.hide();
    QVERIFY(!frames->isActive());
}

// Four frames a second, one of them with each tick of the clock beside the
// bar, so that the clock's new text and the bar's frame go to the screen
// together; the chunk moves on every frame.
void TestCalmBusyStyle::movesInStepWithTheClock()
{
    QProgressBar bar;
    bar.setRange(0, 0);
    bar.setTextVisible(false);
    bar.resize(300, 24);
    QTimer clock;
    clock.setTimerType(Qt::PreciseTimer);
    new CalmBusyStyle(&bar, &clock);
    testsupport::EventCount paints(QEvent::Paint);
    bar.installEventFilter(&paints);
    // The bar shows a while after the clock started, out of step with it.
    clock.start(1000);
    QTest::qWait(550);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    QSignalSpy ticks(&clock, &QTimer::timeout);
    QVERIFY(ticks.wait(1500));
    QCoreApplication::processEvents();
    const int paintsAtTick = paints.count;
    QTest::qWait(150);
    // Nothing between the tick's frame and the next quarter second.
    QCOMPARE(paints.count, paintsAtTick);
    QVERIFY(ticks.wait(1500));
    QCoreApplication::processEvents();
    // The three frames after the last tick and the one with this tick.
    QCOMPARE(paints.count - paintsAtTick, 4);

    const QImage atTick = bar.grab().toImage();
    QTest::qWait(300);
    QVERIFY(bar.grab().toImage() != atTick);
}

// Each frame repaints only what the chunk left and entered: what is on the
// screen then is what painting the whole bar gives, frame after frame.
void TestCalmBusyStyle::framesShowWhatAWholePaintShows()
{
    QProgressBar bar;
    bar.setRange(0, 0);
    bar.setTextVisible(false);
    bar.setAutoFillBackground(true);
    bar.resize(317, 23);
    new CalmBusyStyle(&bar);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    testsupport::EventCount paints(QEvent::Paint);
    bar.installEventFilter(&paints);
    QScreen *screen = QGuiApplication::primaryScreen();
    // Past both ends of the bar: the chunk turns back at each.
    QImage previous;
    for (int frame = 0; frame < 30; ++frame) {
        const int before = paints.count;
        QTRY_VERIFY_WITH_TIMEOUT(paints.count > before, 1000);
        const QImage shown = screen->grabWindow(bar.winId()).toImage();
        const QImage whole = bar.grab().toImage().convertToFormat(shown.format());
        QCOMPARE(shown.size(), whole.size());
        QVERIFY2(shown == whole, qPrintable(QStringLiteral("frame %1").arg(frame)));
        QVERIFY(shown != previous);
        previous = shown;
    }
}

// A bar given a range while shown paints as the style under it does, on its
// own background, on the screen as in a whole new paint.
void TestCalmBusyStyle::stopsBeingBusyAndLooksAsWithoutIt()
{
    QProgressBar plain;
    QProgressBar calm;
    for (QProgressBar *bar : {&plain, &calm}) {
        bar->setRange(0, 0);
        bar->setAutoFillBackground(true);
        bar->resize(317, 23);
    }
    new CalmBusyStyle(&calm);
    for (QProgressBar *bar : {&plain, &calm}) {
        bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(bar));
    }
    QTest::qWait(300);
    for (QProgressBar *bar : {&plain, &calm}) {
        bar->setRange(0, 100);
        bar->setValue(37);
    }
    QCoreApplication::processEvents();
    QScreen *screen = QGuiApplication::primaryScreen();
    const QImage expected = plain.grab().toImage();
    const QImage whole = calm.grab().toImage();
    const QImage shown = screen->grabWindow(calm.winId()).toImage().convertToFormat(whole.format());
    QCOMPARE(whole, expected);
    QCOMPARE(shown, whole);
}

QTEST_MAIN(TestCalmBusyStyle)
#include "tst_calm_busy_style.moc"
