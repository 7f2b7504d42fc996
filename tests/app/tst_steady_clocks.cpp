/*
 * Checks that clocks held by SteadyClocks look the same as free ones and cost less to update.
 * Window builds the station's form, steady or plain, and helper functions list the texts that a
 * running clock would show. The tests put those texts into the labels, run the event loop so that
 * posted layout and paint work gets done, and then compare grabbed images, count layout requests
 * or measure the painted region. A clock has to be painted once, and the event loop run, before
 * its glyphs can draw a text of a new length, so several tests begin with that warm-up.
 */
#include "app/clock_glyphs.h"
#include "app/steady_clocks.h"
#include "records/time_text.h"
#include "ui/form.h"
#include "support/test_support.h"

#include <QEvent>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPaintEvent>
#include <QProgressBar>
#include <QScreen>
#include <QWindow>
#include <QtTest>

namespace {

// The station's window, with or without its clocks held.
struct Window {
    QMainWindow window;
    Ui_MainWindow ui;
    explicit Window(bool steady)
    {
        ui.setupUi(&window);
        // As the station sets them up.
        for (QWidget *changing : std::initializer_list<QWidget *>{ui.LabelMainTimer, ui.LabelStudentTimer})
            changing->setAutoFillBackground(true);
        // A hidden bar keeps its place in the grid, so hiding or showing one does not move the
        // clocks. sizePolicy() returns a copy, which is why the changed policy has to be set back
        // on the bar.
        for (QProgressBar *bar : {ui.PbarTestRecord, ui.PbarMain, ui.PbarStudent}) {
            QSizePolicy keepRoom = bar->sizePolicy();
            keepRoom.setRetainSizeWhenHidden(true);
            bar->setSizePolicy(keepRoom);
        }
        ui.PbarTestRecord->hide();
        ui.PbarStudent->hide();
        // Without this the window is the reference: the same form and the same bars, with the
        // clocks left to the ordinary layout.
        if (steady)
            new SteadyClocks(ui.centralwidget, ui.gridLayout, {ui.LabelMainTimer, ui.LabelStudentTimer});
    }
};

using Step = std::function<void(Ui_MainWindow &, QMainWindow &)>;

// The texts a shift's clock shows from `from` to `to` seconds, every `step`.
QStringList elapsed(int from, int to, int step = 1)
{
    QStringList texts;
    // Both ends count when the step lands on them. elapsed(0, 12) gives 13 texts, while elapsed(0,
    // 36000, 7) stops at 35994, the last multiple of 7 within the range.
    for (int s = from; s <= to; s += step)
        texts << recording::hoursMinutesSeconds(s);
    return texts;
}

// The texts an answer's countdown shows from `from` down to `to` seconds.
QStringList countdown(int from, int to)
{
    QStringList texts;
    // Counts down with both ends included: countdown(3, 0) gives four texts, for 3, 2, 1 and 0
    // seconds. A `from` below `to` gives an empty list.
    for (int s = from; s >= to; --s)
        texts << recording::minutesSeconds(s);
    return texts;
}

// `clock` as drawn from its glyphs, and as the label draws itself.
struct Both {
    QImage glyphs;
    QImage label;
    // Whether the glyphs painted the first image. When false, equal images say nothing about the
    // glyphs, so callers check this as well.
    bool drawn = false;
};

// Grabs the clock twice, with the glyphs' event filter in place and then without it, so the second
// image is the label's own painting. lastPaintDrawn() is read before anything else can paint the
// clock. The filter goes back at the end, or later ticks would no longer reach the glyphs. The
// clock must have a ClockGlyphs child, as the pointer is used unchecked.
Both paintBoth(QLabel *clock)
{
    auto *glyphs = clock->findChild<ClockGlyphs *>();
    Both both;
    both.glyphs = clock->grab().toImage();
    both.drawn = glyphs->lastPaintDrawn();
    clock->removeEventFilter(glyphs);
    both.label = clock->grab().toImage();
    clock->installEventFilter(glyphs);
    return both;
}
} // namespace

// Lets QList<Step> be a test data column. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Step)

class TestSteadyClocks : public QObject
{
    Q_OBJECT

private slots:
    void looksTheSame_data();
    void looksTheSame();
    void newTextLaysNothingOut();
    void ticksShowWhatAWholePaintShows_data();
    void ticksShowWhatAWholePaintShows();
    void paintsOnlyTheChangedDigits();
    void glyphsDrawWhatTheLabelDraws_data();
    void glyphsDrawWhatTheLabelDraws();
    void labelPaintsWhatGlyphsCannotShow();
};

void TestSteadyClocks::looksTheSame_data()
{
    QTest::addColumn<QList<Step>>("steps");
    // The size is captured by value, because the step runs in the test function, after this data
    // function has returned.
    auto resize = [](int w, int h) {
        return Step([w, h](Ui_MainWindow &, QMainWindow &window) { window.resize(w, h); });
    };
    // Uses plain setText, which works alike on both windows, so one step can be applied to the
    // held and the free clocks.
    auto clocks = [](const QString &shift, const QString &answer, bool running) {
        return Step([=](Ui_MainWindow &ui, QMainWindow &) {
            ui.LabelMainTimer->setText(shift);
            ui.LabelStudentTimer->setText(answer);
            ui.LabelMainTimer->setEnabled(running);
            ui.LabelStudentTimer->setEnabled(running);
        });
    };
    // This and the next step have texts of equal length, eight characters and five, so going from
    // one to the other changes the digits but not their number.
    const Step ticking = clocks(QStringLiteral("01:47:39"), QStringLiteral("11:11"), true);
    const Step wide = clocks(QStringLiteral("08:58:48"), QStringLiteral("44:08"), true);
    const Step longPath = [](Ui_MainWindow &ui, QMainWindow &) {
        ui.LabelMainFileAddress->setText(
            QStringLiteral("/home/operator/Музыка/ТАЛВО/Смена 12, поток 3, кабинет 214 — "
                           "2026-12-15 08-00-00 с очень длинным названием.mp3"));
    };
    const Step bars = [](Ui_MainWindow &ui, QMainWindow &) {
        ui.PbarMain->hide();
        ui.PbarStudent->show();
        ui.PbarStudent->setValue(37);
    };
    // With no steps, only the comparison made before the first step runs.
    QTest::newRow("as it opens") << QList<Step>{};
    QTest::newRow("ticking") << QList<Step>{ticking};
    QTest::newRow("smallest") << QList<Step>{ticking, resize(800, 600), wide};
    QTest::newRow("largest") << QList<Step>{ticking, resize(1000, 750), wide};
    QTest::newRow("resized back and forth")
        << QList<Step>{ticking, resize(1000, 750), wide, resize(800, 600), ticking,
                       resize(913, 707), wide};
    QTest::newRow("another label's text")
        << QList<Step>{ticking, resize(1000, 750), longPath, wide, resize(800, 600), ticking};
    QTest::newRow("growing step by step")
        << QList<Step>{resize(800, 600), ticking, resize(823, 611), wide, resize(857, 643), ticking,
                       resize(941, 702), wide, resize(1000, 750), ticking};
    QTest::newRow("bars") << QList<Step>{ticking, bars, wide, resize(857, 643), ticking};
}

// Held, the clocks show the same window, pixel for pixel, after whatever
// happens to it.
void TestSteadyClocks::looksTheSame()
{
    QFETCH(QList<Step>, steps);
    Window plain(false);
    Window steady(true);
    for (Window *w : {&plain, &steady}) {
        w->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w->window));
    }
    // The QCOMPARE and QVERIFY2 in here return from the lambda only, not from the test, so the
    // loop below asks currentTestFailed() itself. Events are processed first so that pending
    // layout is done in both windows before they are grabbed.
    auto compare = [&](int step) {
        QCoreApplication::processEvents();
        QCOMPARE(steady.window.size(), plain.window.size());
        const QImage expected = plain.window.grab().toImage();
        const QImage got = steady.window.grab().toImage();
        // On a difference, which widgets stand elsewhere.
        if (got != expected)
            for (QWidget *w : plain.window.findChildren<QWidget *>()) {
                const QWidget *o = steady.window.findChild<QWidget *>(w->objectName());
                if (o && o->geometry() != w->geometry())
                    qWarning() << w->objectName() << w->geometry() << "held:" << o->geometry();
            }
        QVERIFY2(got == expected, qPrintable(QStringLiteral("after step %1").arg(step)));
    };
    compare(0);
    for (int i = 0; i < steps.size(); ++i) {
        for (Window *w : {&plain, &steady})
            steps[i](w->ui, w->window);
        compare(i + 1);
        if (QTest::currentTestFailed())
            return;
    }
}

// The point of it: a clock's new text lays nothing out, where a free clock
// has the grid and the window laid out again every second.
void TestSteadyClocks::newTextLaysNothingOut()
{
    Window plain(false);
    Window steady(true);
    testsupport::EventCount plainRequests(QEvent::LayoutRequest);
    testsupport::EventCount steadyRequests(QEvent::LayoutRequest);
    for (Window *w : {&plain, &steady}) {
        w->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w->window));
        // The first text and the layout that comes with showing the window are dealt with before
        // the counters are installed, so neither is counted.
        w->ui.LabelMainTimer->setText(QStringLiteral("00:00:01"));
        QCoreApplication::processEvents();
    }
    plain.ui.centralwidget->installEventFilter(&plainRequests);
    steady.ui.centralwidget->installEventFilter(&steadyRequests);
    // Three rounds, for seconds 2, 3 and 4. Both clocks change before events are processed, and Qt
    // merges the layout requests waiting for one widget, so the free window gets one request a
    // round.
    for (int second = 2; second < 5; ++second)
        for (Window *w : {&plain, &steady}) {
            w->ui.LabelMainTimer->setText(QStringLiteral("00:00:0%1").arg(second));
            w->ui.LabelStudentTimer->setText(QStringLiteral("14:5%1").arg(second));
            QCoreApplication::processEvents();
        }
    // The free window's count also shows that the counter sees such requests; without it, the zero
    // below could mean that nothing was being watched.
    QCOMPARE(plainRequests.count, 3);
    QCOMPARE(steadyRequests.count, 0);
}

void TestSteadyClocks::ticksShowWhatAWholePaintShows_data()
{
    QTest::addColumn<QStringList>("shift");
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<QSize>("size");
    QTest::newRow("first seconds") << elapsed(0, 12) << countdown(900, 888) << QSize(800, 650);
    // 3600 seconds is a full hour and 2700 is 45 minutes, so both clocks change several digits in
    // one tick.
    QTest::newRow("minute and hour over")
        << elapsed(3598, 3602) << countdown(2701, 2697) << QSize(800, 650);
    QTest::newRow("last seconds, small window") << elapsed(35999, 36001) << countdown(3, 0) << QSize(800, 600);
    QTest::newRow("large window") << elapsed(59, 61) << countdown(60, 58) << QSize(1000, 750);
    // The shift's text grows from eight characters to nine between the first tick and the second.
    QTest::newRow("longer text") << (QStringList() << QStringLiteral("99:59:59") << QStringLiteral("100:00:00")
                                                   << QStringLiteral("100:00:01"))
                                 << countdown(10, 8) << QSize(800, 650);
}

// What is on the screen after each tick, painted in parts, is what a whole
// new paint of the window shows: nothing of an old digit is left.
void TestSteadyClocks::ticksShowWhatAWholePaintShows()
{
    QFETCH(QStringList, shift);
    QFETCH(QStringList, answer);
    QFETCH(QSize, size);
    Window steady(true);
    // The busy bar moves by itself; what is compared here is the clocks.
    steady.ui.PbarMain->hide();
    steady.window.resize(size);
    steady.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&steady.window));
    // Runs to the end of the longer list; the clock with the shorter one keeps its last text. In
    // "last seconds, small window" the shift has three texts and the answer four.
    for (int i = 0; i < qMax(shift.size(), answer.size()); ++i) {
        if (i < shift.size())
            SteadyClocks::setTime(steady.ui.LabelMainTimer, shift[i]);
        if (i < answer.size())
            SteadyClocks::setTime(steady.ui.LabelStudentTimer, answer[i]);
        // Ticking while it is greyed out, too.
        steady.ui.LabelStudentTimer->setEnabled(i % 4 != 3);
        QCoreApplication::processEvents();
        QCOMPARE(steady.ui.LabelMainTimer->text(), shift.value(i, shift.last()));
        // Reads the pixels that the partial paints have left on the screen, whereas grab() below
        // renders the whole window anew. Both are converted to one format, since QImage counts
        // images of different formats as unequal.
        const QImage onScreen = steady.window.windowHandle()->screen()
                                    ->grabWindow(steady.window.winId()).toImage()
                                    .convertToFormat(QImage::Format_RGB32);
        const QImage whole = steady.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (onScreen != whole) {
            // Grows into the smallest rectangle that holds every differing pixel, to be printed
            // beside the clocks' places.
            QRect diff;
            for (int y = 0; y < whole.height(); ++y)
                for (int x = 0; x < whole.width(); ++x)
                    if (onScreen.pixel(x, y) != whole.pixel(x, y))
                        diff |= QRect(x, y, 1, 1);
            qWarning() << "differs in" << diff << "; the clocks:" << steady.ui.LabelMainTimer->geometry()
                       << steady.ui.LabelStudentTimer->geometry();
        }
        QVERIFY2(onScreen == whole, qPrintable(QStringLiteral("after %1 / %2")
                                                   .arg(shift.value(i), answer.value(i))));
    }
}

// The point of it: the seconds' digit is repainted, not the whole clock.
void TestSteadyClocks::paintsOnlyTheChangedDigits()
{
    Window steady(true);
    steady.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&steady.window));
    QLabel *clock = steady.ui.LabelMainTimer;
    // This first tick is painted before the region is recorded, so only the next one is measured.
    SteadyClocks::setTime(clock, QStringLiteral("00:00:01"));
    QCoreApplication::processEvents();
    struct Painted : QObject {
        QRegion region;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent *>(event)->region();
            // The event is only watched: returning false lets the painting go on.
            return false;
        }
    } painted;
    // Qt calls the filter installed last first, so this one sees each paint event before the
    // glyphs' filter can take it.
    clock->installEventFilter(&painted);
    SteadyClocks::setTime(clock, QStringLiteral("00:00:02"));
    QCoreApplication::processEvents();
    // An empty region would pass the width check below, so a tick that painted nothing is ruled
    // out first.
    QVERIFY(!painted.region.isEmpty());
    // One character of eight changes. A third of the width leaves room around that digit, yet a
    // repaint of the whole clock fails.
    QVERIFY2(painted.region.boundingRect().width() < clock->width() / 3,
             qPrintable(QStringLiteral("%1 px of %2 painted").arg(painted.region.boundingRect().width())
                            .arg(clock->width())));
}

void TestSteadyClocks::glyphsDrawWhatTheLabelDraws_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QSize>("size");
    // Since 7 and 60 share no factor, steps of seven seconds still bring up every value from 00 to
    // 59 in the seconds, with 5143 texts instead of 36001.
    QTest::newRow("shift, ten hours") << "LabelMainTimer" << elapsed(0, 36000, 7) << QSize(800, 650);
    QTest::newRow("shift, small window") << "LabelMainTimer" << elapsed(3590, 3610) << QSize(800, 600);
    QTest::newRow("shift, large window") << "LabelMainTimer" << elapsed(35990, 36010) << QSize(1000, 750);
    QTest::newRow("answer, extended time") << "LabelStudentTimer" << countdown(2700, 0) << QSize(800, 650);
    QTest::newRow("answer, large window") << "LabelStudentTimer" << countdown(905, 895) << QSize(1000, 750);
}

// Pixel for pixel, every time a clock shows: drawn from its glyphs, it is
// what the label itself draws.
void TestSteadyClocks::glyphsDrawWhatTheLabelDraws()
{
    QFETCH(QString, clock);
    QFETCH(QStringList, texts);
    QFETCH(QSize, size);
    Window w(true);
    w.window.resize(size);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    auto *label = w.window.findChild<QLabel *>(clock);
    label->setEnabled(true);
    // The places are found after the first paint of a text of this length.
    SteadyClocks::setTime(label, texts.first());
    // grab() paints at once, and the event loop then runs whatever that paint has put off. Without
    // both, the first texts could be painted by the label and the count at the end would fall
    // short.
    label->grab();
    QCoreApplication::processEvents();
    int drawn = 0;
    for (const QString &text : texts) {
        SteadyClocks::setTime(label, text);
        const Both both = paintBoth(label);
        drawn += both.drawn;
        QVERIFY2(both.glyphs == both.label, qPrintable(text));
    }
    // All of them from the glyphs, or the comparison proves nothing.
    QCOMPARE(drawn, texts.size());
}

// A greyed-out clock, a text of another length and one the font cannot
// show: the label paints those itself, and again from the glyphs once it
// can.
void TestSteadyClocks::labelPaintsWhatGlyphsCannotShow()
{
    Window w(true);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QLabel *clock = w.ui.LabelMainTimer;
    clock->setEnabled(true);
    clock->setText(QStringLiteral("99:59:58"));
    clock->grab();
    QCoreApplication::processEvents();
    // The starting point: this clock is drawn from its glyphs, so each refusal below comes from
    // the change made just before it.
    QVERIFY(paintBoth(clock).drawn);

    clock->setEnabled(false);
    Both both = paintBoth(clock);
    QVERIFY(!both.drawn);
    clock->setEnabled(true);

    // Nine characters instead of eight: the label paints the first time itself, and once the event
    // loop has run the glyphs draw the same text.
    clock->setText(QStringLiteral("100:00:00"));
    both = paintBoth(clock);
    QVERIFY(!both.drawn);
    QCOMPARE(both.glyphs, both.label);
    QCoreApplication::processEvents();
    both = paintBoth(clock);
    QVERIFY(both.drawn);
    QCOMPARE(both.glyphs, both.label);

    // A character the clock's font lacks comes from another font.
    clock->setText(QStringLiteral("10:00:\u4E00\u4E00"));
    // The same paint and event loop that were enough for the longer text are repeated here, so the
    // refusal below is lasting and not just that of a first paint.
    both = paintBoth(clock);
    QCoreApplication::processEvents();
    both = paintBoth(clock);
    QVERIFY(!both.drawn);
    QCOMPARE(both.glyphs, both.label);
}

// Creates the QApplication that widgets need. The moc file is included after it because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestSteadyClocks)
#include "tst_steady_clocks.moc"
