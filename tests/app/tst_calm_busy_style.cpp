#include "app/calm_busy_style.h"

#include <QEvent>
#include <QImage>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {
// Counts the paints of a widget.
class PaintCount : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

class TestCalmBusyStyle : public QObject
{
    Q_OBJECT

private slots:
    void framesOnlyWhileShown();
    void movesInStepWithTheClock();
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
    PaintCount count;
    bar.installEventFilter(&count);
    // The bar shows a while after the clock started, out of step with it.
    clock.start(1000);
    QTest::qWait(550);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    QSignalSpy ticks(&clock, &QTimer::timeout);
    QVERIFY(ticks.wait(1500));
    QCoreApplication::processEvents();
    const int paintsAtTick = count.paints;
    QTest::qWait(150);
    // Nothing between the tick's frame and the next quarter second.
    QCOMPARE(count.paints, paintsAtTick);
    QVERIFY(ticks.wait(1500));
    QCoreApplication::processEvents();
    // The three frames after the last tick and the one with this tick.
    QCOMPARE(count.paints - paintsAtTick, 4);

    const QImage atTick = bar.grab().toImage();
    QTest::qWait(300);
    QVERIFY(bar.grab().toImage() != atTick);
}

QTEST_MAIN(TestCalmBusyStyle)
#include "tst_calm_busy_style.moc"
