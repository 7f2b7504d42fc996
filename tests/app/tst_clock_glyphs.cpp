#include "app/clock_glyphs.h"
#include "app/steady_clocks.h"
#include "ui/form.h"

#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QtTest>

namespace {

// The station's window with its clocks as the station sets them up.
struct Window {
    QMainWindow window;
    Ui_MainWindow ui;
    explicit Window(const QSize &size)
    {
        ui.setupUi(&window);
        for (QWidget *clock : std::initializer_list<QWidget *>{ui.LabelMainTimer, ui.LabelStudentTimer})
            clock->setAutoFillBackground(true);
        ui.PbarMain->hide();
        new SteadyClocks(ui.centralwidget, ui.gridLayout, {ui.LabelMainTimer, ui.LabelStudentTimer});
        window.resize(size);
        window.show();
    }
};

// `clock` as drawn from its glyphs, and as the label draws itself.
struct Both {
    QImage glyphs;
    QImage label;
    bool drawn = false;
};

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

QStringList elapsed(int from, int to, int step)
{
    QStringList texts;
    for (int s = from; s <= to; s += step)
        texts << QStringLiteral("%1:%2:%3")
                     .arg(s / 3600, 2, 10, QLatin1Char('0'))
                     .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(s % 60, 2, 10, QLatin1Char('0'));
    return texts;
}

QStringList countdown(int from, int to)
{
    QStringList texts;
    for (int s = from; s >= to; --s)
        texts << QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return texts;
}

} // namespace

class TestClockGlyphs : public QObject
{
    Q_OBJECT

private slots:
    void drawsWhatTheLabelDraws_data();
    void drawsWhatTheLabelDraws();
    void labelPaintsWhatGlyphsCannotShow();
};

void TestClockGlyphs::drawsWhatTheLabelDraws_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QSize>("size");
    QTest::newRow("shift, ten hours") << "LabelMainTimer" << elapsed(0, 36000, 7) << QSize(800, 650);
    QTest::newRow("shift, small window") << "LabelMainTimer" << elapsed(3590, 3610, 1) << QSize(800, 600);
    QTest::newRow("shift, large window") << "LabelMainTimer" << elapsed(35990, 36010, 1) << QSize(1000, 750);
    QTest::newRow("answer, extended time") << "LabelStudentTimer" << countdown(2700, 0) << QSize(800, 650);
    QTest::newRow("answer, large window") << "LabelStudentTimer" << countdown(905, 895) << QSize(1000, 750);
}

// Pixel for pixel, every time a clock shows: drawn from its glyphs, it is
// what the label itself draws.
void TestClockGlyphs::drawsWhatTheLabelDraws()
{
    QFETCH(QString, clock);
    QFETCH(QStringList, texts);
    QFETCH(QSize, size);
    Window w(size);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    auto *label = w.window.findChild<QLabel *>(clock);
    label->setEnabled(true);
    // The places are found after the first paint of a text of this length.
    SteadyClocks::setTime(label, texts.first());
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
void TestClockGlyphs::labelPaintsWhatGlyphsCannotShow()
{
    Window w(QSize(800, 650));
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QLabel *clock = w.ui.LabelMainTimer;
    clock->setEnabled(true);
    clock->setText(QStringLiteral("99:59:58"));
    clock->grab();
    QCoreApplication::processEvents();
    QVERIFY(paintBoth(clock).drawn);

    clock->setEnabled(false);
    Both both = paintBoth(clock);
    QVERIFY(!both.drawn);
    clock->setEnabled(true);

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
    both = paintBoth(clock);
    QCoreApplication::processEvents();
    both = paintBoth(clock);
    QVERIFY(!both.drawn);
    QCOMPARE(both.glyphs, both.label);
}

QTEST_MAIN(TestClockGlyphs)
#include "tst_clock_glyphs.moc"
