#include "app/steady_clocks.h"
#include "ui/form.h"
#include "support/test_support.h"

#include <QEvent>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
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
        for (QProgressBar *bar : {ui.PbarTestRecord, ui.PbarMain, ui.PbarStudent}) {
            QSizePolicy keepRoom = bar->sizePolicy();
            keepRoom.setRetainSizeWhenHidden(true);
            bar->setSizePolicy(keepRoom);
        }
        ui.PbarTestRecord->hide();
        ui.PbarStudent->hide();
        if (steady)
            new SteadyClocks(ui.centralwidget, ui.gridLayout, {ui.LabelMainTimer, ui.LabelStudentTimer});
    }
};

using Step = std::function<void(Ui_MainWindow &, QMainWindow &)>;
} // namespace

Q_DECLARE_METATYPE(Step)

class TestSteadyClocks : public QObject
{
    Q_OBJECT

private slots:
    void looksTheSame_data();
    void looksTheSame();
    void newTextLaysNothingOut();
};

void TestSteadyClocks::looksTheSame_data()
{
    QTest::addColumn<QList<Step>>("steps");
    auto resize = [](int w, int h) {
        return Step([w, h](Ui_MainWindow &, QMainWindow &window) { window.resize(w, h); });
    };
    auto clocks = [](const QString &shift, const QString &answer, bool running) {
        return Step([=](Ui_MainWindow &ui, QMainWindow &) {
            ui.LabelMainTimer->setText(shift);
            ui.LabelStudentTimer->setText(answer);
            ui.LabelMainTimer->setEnabled(running);
            ui.LabelStudentTimer->setEnabled(running);
        });
    };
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
        w->ui.LabelMainTimer->setText(QStringLiteral("00:00:01"));
        QCoreApplication::processEvents();
    }
    plain.ui.centralwidget->installEventFilter(&plainRequests);
    steady.ui.centralwidget->installEventFilter(&steadyRequests);
    for (int second = 2; second < 5; ++second)
        for (Window *w : {&plain, &steady}) {
            w->ui.LabelMainTimer->setText(QStringLiteral("00:00:0%1").arg(second));
            w->ui.LabelStudentTimer->setText(QStringLiteral("14:5%1").arg(second));
            QCoreApplication::processEvents();
        }
    QCOMPARE(plainRequests.count, 3);
    QCOMPARE(steadyRequests.count, 0);
}

QTEST_MAIN(TestSteadyClocks)
#include "tst_steady_clocks.moc"
