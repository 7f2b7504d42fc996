/*
 * Builds the station's main form into a fresh QMainWindow that is never shown, and compares what
 * setupUi left there with expected values: classes, grid cells, texts, styles, fonts, separators,
 * bars, tab order and window limits. QtTest calls init and cleanup around each test function and
 * around each row of a data-driven one, so no check sees what another changed. The functions
 * ending in _data fill tables, which the tests of the same name read through QFETCH. The tables
 * repeat the form's numbers and strings instead of reading them from it, so a deliberate change to
 * the form has to be made here too.
 */
#include "ui/form.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

namespace {
// Spells out the style of a white, padded label without calling the form's own helper. The widgets
// test compares style sheets as plain strings, so spaces and line breaks must match the form's
// character for character; an equivalent style written differently fails.
QString boxed(const char *colour)
{
    return QString::fromLatin1(colour)
           + QStringLiteral("\nbackground-color: rgb(255, 255, 255);\npadding: 5px;");
}
} // namespace

class TestForm : public QObject
{
    Q_OBJECT

private slots:
    // QtTest knows init and cleanup by their names, and ties a _data slot to its test by the part
    // before the suffix, so a test and its table must be renamed together.
    void init();
    void cleanup();
    void widgets_data();
    void widgets();
    void separators();
    void progressBars();
    void lineEditsAndCursors();
    void window();
    void tabOrder();
    void startPosition_data();
    void startPosition();

private:
    // Owned by the fixture: made in init, deleted in cleanup, and null between the two.
    QMainWindow *m_window = nullptr;
    // Holds pointers to widgets that belong to m_window. They are good only from init to cleanup,
    // and the next setupUi replaces them.
    Ui_MainWindow m_ui;
    // Searches the whole tree under the window, not just its direct children, and gives null when
    // no widget of type T has the name.
    template <typename T>
    T *find(const QString &name) { return m_window->findChild<T *>(name); }
};

void TestForm::init()
{
    // A new QMainWindow has no object name, so setupUi gives it one, which the window test relies
    // on.
    m_window = new QMainWindow;
    m_ui.setupUi(m_window);
}

void TestForm::cleanup()
{
    // Takes the central widget, the grid and all its widgets along, as they are children of the
    // window.
    delete m_window;
    m_window = nullptr;
}

// The tag of each row is the widget's object name, which the widgets test reads back to find the
// widget, so it must match exactly. An empty text switches the text comparison off; the date label
// uses this although the form does give it a text.
void TestForm::widgets_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("rowSpan");
    QTest::addColumn<int>("columnSpan");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("font"); // b = bold, i = italic, u = underline, size in points

    const QString title = QStringLiteral("color: rgb(85, 0, 255);");
    // The four numbers are row, column, row span and column span. The values must be streamed in
    // the order of the addColumn calls above, because QtTest matches them to the columns by
    // position.
    auto add = [](const char *name, const char *kind, int r, int c, int rs, int cs, bool en,
                  const QString &text, const QString &style, const char *font) {
        QTest::newRow(name) << QString::fromLatin1(kind) << r << c << rs << cs << en << text
                            << style << QString::fromLatin1(font);
    };
    // The font string mixes letters and digits: "bu" asks for bold and underline and leaves the
    // size unchecked, while "b28" asks for bold at 28 points.
    add("label_17", "QLabel", 0, 0, 1, 4, true, QStringLiteral("ЗАПИСЬ СМЕНЫ"), title, "bu");
    add("LabelDateInfo", "QLabel", 0, 4, 1, 4, true, QString(), QString(), "");
    // Covers rows 2 and 3, beside a label and a bar that take one row each. It is the only button
    // or field in the table that starts enabled.
    add("BtnStartTestRecord", "QPushButton", 2, 0, 2, 4, true, QStringLiteral("Тестовая запись"), QString(), "");
    add("LabelTestInfo", "QLabel", 2, 4, 1, 4, true, QStringLiteral("Тестовая запись не выполнялась!"),
        QStringLiteral("color: rgb(255, 85, 0);"), "b");
    add("PbarTestRecord", "QProgressBar", 3, 4, 1, 4, true, QString(), QString(), "");
    add("label_3", "QLabel", 5, 0, 1, 1, true, QStringLiteral("№ Смены:"), QString(), "");
    add("EditChange", "QLineEdit", 5, 1, 1, 1, false, QString(), QString(), "");
    add("label_4", "QLabel", 5, 3, 1, 1, true, QStringLiteral("№ Потока:"), QString(), "");
    add("EditFlow", "QLineEdit", 5, 4, 1, 1, false, QString(), QString(), "");
    add("label_5", "QLabel", 5, 6, 1, 1, true, QStringLiteral("№ Кабинета:"), QString(), "");
    add("EditRoom", "QLineEdit", 5, 7, 1, 1, false, QString(), QString(), "");
    add("BtnStartMainRecord", "QPushButton", 7, 0, 1, 5, false, QStringLiteral("Начать запись"), QString(), "");
    add("BtnStopMainRecord", "QPushButton", 7, 5, 1, 3, false, QStringLiteral("Завершить запись"), QString(), "");
    add("LabelMainTimer", "QLabel", 8, 0, 1, 3, false, QStringLiteral("00:00:00"), QString(), "b28");
    add("PbarMain", "QProgressBar", 8, 3, 1, 5, true, QString(), QString(), "");
    add("LabelMainFileAddress", "QLabel", 10, 0, 1, 8, true, QStringLiteral("Адрес файла записи смены ->"),
        boxed("color: rgb(170, 85, 0);"), "i");
    add("label_16", "QLabel", 12, 0, 1, 8, true, QStringLiteral("ЗАПИСЬ ОБУЧАЮЩЕГОСЯ"), title, "bu");
    add("label_7", "QLabel", 14, 0, 1, 1, true, QStringLiteral("Класс:"), QString(), "");
    add("EditStudentClass", "QLineEdit", 14, 1, 1, 2, false, QString(), QString(), "");
    add("BtnResetClass", "QPushButton", 14, 3, 1, 1, false, QStringLiteral("Сброс"), QString(), "");
    add("checkBox", "QCheckBox", 14, 4, 1, 4, false, QStringLiteral("Обучающийся с ОВЗ (+30 минут)"), QString(), "");
    add("label_8", "QLabel", 15, 0, 1, 1, true, QStringLiteral("ФИО обучающегося:"), QString(), "");
    add("EditStudentName", "QLineEdit", 15, 1, 1, 6, false, QString(), QString(), "");
    add("BtnResetName", "QPushButton", 15, 7, 1, 1, false, QStringLiteral("Сброс"), QString(), "");
    add("BtnStartStudentRecord", "QPushButton", 17, 0, 1, 5, false, QStringLiteral("Сохранить и начать беседу"), QString(), "");
    add("BtnStopStudentRecord", "QPushButton", 17, 5, 1, 3, false, QStringLiteral("Завершить беседу"), QString(), "");
    add("LabelStudentTimer", "QLabel", 18, 0, 1, 8, false, QStringLiteral("15:00"), QString(), "b20");
    add("PbarStudent", "QProgressBar", 19, 0, 1, 8, true, QString(), QString(), "");
    add("LabelStartAnswer", "QLabel", 22, 0, 1, 2, true, QStringLiteral("Начало ->"), boxed("color: rgb(0, 170, 0);"), "b");
    add("LaberStopAnswer", "QLabel", 22, 2, 1, 3, true, QStringLiteral("Окончание ->"), boxed("color: rgb(255, 0, 0);"), "b");
    add("LabelDurationAnswer", "QLabel", 22, 5, 1, 3, true, QStringLiteral("Длительность ->"), boxed("color: rgb(85, 85, 255);"), "b");
    add("LabelStudentFileAddress", "QLabel", 25, 0, 1, 8, true, QStringLiteral("Файл записи ->"), boxed("color: rgb(170, 85, 0);"), "i");
    add("label_14", "QLabel", 27, 0, 1, 8, true, QString(), QStringLiteral("color: rgb(169, 169, 169);"), "");
}

void TestForm::widgets()
{
    QFETCH(QString, kind);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, rowSpan);
    QFETCH(int, columnSpan);
    QFETCH(bool, enabled);
    QFETCH(QString, text);
    QFETCH(QString, style);
    QFETCH(QString, font);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // Looked up as a plain QWidget, so that a widget of the wrong class fails on the class name
    // below and not as a missing one.
    QWidget *w = find<QWidget>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    QCOMPARE(w->parentWidget(), m_ui.centralwidget);

    const int index = m_ui.gridLayout->indexOf(w);
    // indexOf gives -1 for a widget outside the layout, and getItemPosition would then leave the
    // four numbers unset, so this check has to come first.
    QVERIFY(index >= 0);
    int r, c, rs, cs;
    m_ui.gridLayout->getItemPosition(index, &r, &c, &rs, &cs);
    QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({row, column, rowSpan, columnSpan}));
    QCOMPARE(w->isEnabled(), enabled);
    QCOMPARE(w->styleSheet(), style);

    if (!text.isEmpty()) {
        // Labels and buttons have no common base with text(), hence the two casts. A widget of
        // another kind leaves this empty and fails if its row expects a text.
        QString shown;
        if (auto *l = qobject_cast<QLabel *>(w))
            shown = l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            shown = b->text();
        QCOMPARE(shown, text);
    }

    const QFont f = w->font();
    QCOMPARE(f.family(), QStringLiteral("PT Astra Fact"));
    const bool bold = font.contains(QLatin1Char('b'));
    QCOMPARE(f.bold(), bold);
    // 75 and 50 are bold and normal on QFont's scale from 0 to 99.
    QCOMPARE(f.weight(), bold ? 75 : 50);
    QCOMPARE(f.italic(), font.contains(QLatin1Char('i')));
    QCOMPARE(f.underline(), font.contains(QLatin1Char('u')));
    // Dropping the letters leaves the size: "b28" gives "28", compared as the number 28, while
    // "bu" gives an empty string and skips the check. remove() changes the string it is called on,
    // so it works on a copy.
    const QString digits = QString(font).remove(QRegExp(QStringLiteral("[a-z]")));
    if (!digits.isEmpty())
        QCOMPARE(f.pointSize(), digits.toInt());
}

void TestForm::separators()
{
    struct Line { const char *name; int r, c, rs, cs; QFrame::Shape shape; };
    const Line lines[] = {
        {"line", 1, 0, 1, 8, QFrame::HLine},    {"line_2", 4, 0, 1, 8, QFrame::HLine},
        {"line_3", 6, 0, 1, 8, QFrame::HLine},  {"line_9", 9, 0, 1, 8, QFrame::HLine},
        {"line_4", 11, 0, 1, 8, QFrame::HLine}, {"line_11", 21, 0, 1, 8, QFrame::HLine},
        {"line_10", 24, 0, 1, 2, QFrame::HLine}, {"line_12", 24, 2, 1, 3, QFrame::HLine},
        {"line_8", 24, 5, 1, 3, QFrame::HLine}, {"line_5", 26, 0, 1, 8, QFrame::HLine},
        {"line_6", 5, 2, 1, 1, QFrame::VLine},  {"line_7", 5, 5, 1, 1, QFrame::VLine},
    };
    int frames = 0;
    // QLabel derives from QFrame, so this search returns the labels as well. Comparing the exact
    // class name keeps the plain frames, and each match adds 1.
    for (QFrame *f : m_ui.centralwidget->findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly))
        frames += QByteArray(f->metaObject()->className()) == "QFrame";
    // The count catches a separator that the table does not list; the loop below catches a listed
    // one that is missing, misplaced or of the wrong shape.
    QCOMPARE(frames, 12);
    for (const Line &l : lines) {
        auto *f = find<QFrame>(QString::fromLatin1(l.name));
        QVERIFY2(f, l.name);
        QCOMPARE(f->frameShape(), l.shape);
        QCOMPARE(f->frameShadow(), QFrame::Sunken);
        int r, c, rs, cs;
        m_ui.gridLayout->getItemPosition(m_ui.gridLayout->indexOf(f), &r, &c, &rs, &cs);
        QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({l.r, l.c, l.rs, l.cs}));
    }
    // Rows 13, 16, 20 and 23 hold nothing.
    for (int i = 0; i < m_ui.gridLayout->count(); ++i) {
        // An item covers rows r to r + rs - 1. One at row 12 with a span of 2 would cover row 13
        // and fail, since 13 < 12 and 13 >= 14 are both false.
        int r, c, rs, cs;
        m_ui.gridLayout->getItemPosition(i, &r, &c, &rs, &cs);
        for (int empty : {13, 16, 20, 23})
            QVERIFY(empty < r || empty >= r + rs);
    }
}

// Besides the bars, this checks label settings that the widgets table has no column for, such as
// alignment, frame, wrapping and text format.
void TestForm::progressBars()
{
    QCOMPARE(m_ui.PbarTestRecord->minimum(), 0);
    QCOMPARE(m_ui.PbarTestRecord->maximum(), 100);
    QCOMPARE(m_ui.PbarTestRecord->value(), 0);
    QVERIFY(!m_ui.PbarTestRecord->isTextVisible());

    QCOMPARE(m_ui.PbarMain->minimum(), 0);
    QCOMPARE(m_ui.PbarMain->maximum(), 0); // busy indicator
    QVERIFY(!m_ui.PbarMain->isTextVisible());
    QCOMPARE(m_ui.PbarMain->layoutDirection(), Qt::LeftToRight);

    QCOMPARE(m_ui.PbarStudent->maximum(), 100);
    QCOMPARE(m_ui.PbarStudent->value(), 100);
    QVERIFY(m_ui.PbarStudent->isTextVisible());
    QCOMPARE(m_ui.PbarStudent->layoutDirection(), Qt::RightToLeft);
    QVERIFY(m_ui.PbarStudent->invertedAppearance());
    // Qt uses this direction only for the text of vertical bars, so on this horizontal one it is
    // just a stored setting.
    QCOMPARE(m_ui.PbarStudent->textDirection(), QProgressBar::TopToBottom);

    QCOMPARE(m_ui.LabelDateInfo->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    QCOMPARE(m_ui.LabelTestInfo->alignment(), Qt::AlignCenter);
    QCOMPARE(m_ui.LabelMainTimer->alignment(), Qt::AlignCenter);
    // The form also sets AlignLeading, which has the same value as AlignLeft, so the shorter set
    // still compares equal.
    QCOMPARE(m_ui.LabelDurationAnswer->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(m_ui.LabelStudentFileAddress->frameShape(), QFrame::NoFrame);
    QCOMPARE(m_ui.LabelStudentFileAddress->lineWidth(), 0);
    QVERIFY(!m_ui.LabelStudentFileAddress->wordWrap());
    QCOMPARE(m_ui.LabelStudentFileAddress->textFormat(), Qt::PlainText);
    QCOMPARE(m_ui.LabelMainFileAddress->textFormat(), Qt::PlainText);
    // The table leaves this label's text unchecked, and here only the beginning is compared, so
    // the words after it may change without failing the test.
    QVERIFY(m_ui.label_14->text().startsWith(QStringLiteral("Версия 1.25.2.9")));
}

void TestForm::lineEditsAndCursors()
{
    for (QLineEdit *e : {m_ui.EditChange, m_ui.EditFlow, m_ui.EditRoom, m_ui.EditStudentClass,
                         m_ui.EditStudentName}) {
        QCOMPARE(e->focusPolicy(), Qt::StrongFocus);
        QVERIFY(e->text().isEmpty() && e->placeholderText().isEmpty());
        QVERIFY(e->hasFrame());
        QCOMPARE(e->echoMode(), QLineEdit::Normal);
    }
    // Push buttons and the check box share this base class, so one search covers both kinds. A
    // button added to the form changes the count and must have the hand cursor too.
    const QList<QAbstractButton *> buttons = m_ui.centralwidget->findChildren<QAbstractButton *>();
    QCOMPARE(buttons.size(), 8); // seven push buttons and the check box
    for (QAbstractButton *b : buttons)
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!m_ui.checkBox->isChecked());
    // The two shared icons are one icon object each.
    QCOMPARE(m_ui.BtnStopMainRecord->icon().cacheKey(), m_ui.BtnStopStudentRecord->icon().cacheKey());
    QCOMPARE(m_ui.BtnResetClass->icon().cacheKey(), m_ui.BtnResetName->icon().cacheKey());
}

void TestForm::window()
{
    QCOMPARE(m_window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Станция записи ответов ТАЛВО"));
    QCOMPARE(m_window->size(), QSize(800, 650));
    QCOMPARE(m_window->minimumSize(), QSize(800, 600));
    QCOMPARE(m_window->maximumSize(), QSize(1000, 750));
    QCOMPARE(m_window->font().family(), QStringLiteral("PT Astra Fact"));
    QCOMPARE(m_window->centralWidget(), m_ui.centralwidget);
    QCOMPARE(m_ui.centralwidget->objectName(), QStringLiteral("centralwidget"));
    QCOMPARE(m_ui.gridLayout->objectName(), QStringLiteral("gridLayout"));
    QCOMPARE(m_ui.gridLayout->columnCount(), 8);
    // The last row in use is number 27, counted from 0. The empty rows in between count as well.
    QCOMPARE(m_ui.gridLayout->rowCount(), 28);
    // findChild only looks. QMainWindow's own menuBar() and statusBar() create the bar when there
    // is none, so they could not prove that it is absent.
    QVERIFY(!m_window->findChild<QMenuBar *>());
    QVERIFY(!m_window->findChild<QToolBar *>());
    QVERIFY(!m_window->findChild<QStatusBar *>());

    // resize() is held to the window's limits, so an oversized and an undersized request land
    // exactly on the maximum and the minimum.
    m_window->resize(2000, 2000);
    QCOMPARE(m_window->size(), QSize(1000, 750));
    m_window->resize(10, 10);
    QCOMPARE(m_window->size(), QSize(800, 600));
}

void TestForm::tabOrder()
{
    const QList<QWidget *> order{m_ui.BtnStartTestRecord, m_ui.EditChange, m_ui.EditFlow,
                                 m_ui.EditRoom, m_ui.BtnStartMainRecord, m_ui.BtnStopMainRecord,
                                 m_ui.EditStudentClass, m_ui.BtnResetClass, m_ui.checkBox,
                                 m_ui.EditStudentName, m_ui.BtnResetName,
                                 m_ui.BtnStartStudentRecord, m_ui.BtnStopStudentRecord};
    // The next widget that Tab reaches, as QWidget::focusNextPrevChild walks.
    const auto nextTabStop = [](QWidget *w) {
        // Labels and separators are in the focus chain too, but take no Tab focus and are passed
        // over. Whether a widget is enabled is not looked at, so the order can be checked while
        // the fields are disabled. The chain is a ring and the starting widget takes Tab itself,
        // so the loop ends.
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    // Thirteen widgets give twelve neighbouring pairs. The step from the last one back to the
    // first is not checked.
    for (int i = 0; i + 1 < order.size(); ++i)
        QCOMPARE(nextTabStop(order.at(i))->objectName(), order.at(i + 1)->objectName());
}

void TestForm::startPosition_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("position");
    // 1920 / 2 - 400 = 560, and 1080 / 2 - 300 - 48 = 192.
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QPoint(560, 192);
    QTest::newRow("1366x768") << QSize(1366, 768) << QPoint(283, 36);
    QTest::newRow("1280x1024") << QSize(1280, 1024) << QPoint(240, 164);
    // Integer division drops the half: 1025 / 2 is 512, less 400 is 112, and 769 / 2 is 384, less
    // 348 is 36.
    QTest::newRow("odd sizes divide down") << QSize(1025, 769) << QPoint(112, 36);
}

void TestForm::startPosition()
{
    QFETCH(QSize, screen);
    QFETCH(QPoint, position);
    QCOMPARE(Ui_MainWindow::startPosition(screen), position);
    // The window itself is moved there from the real screen before the resize.
    const QSize real = QGuiApplication::primaryScreen()->size();
    // init has already run setupUi for this row; its later resize and size limits leave the
    // position as it was.
    QCOMPARE(m_window->pos(), Ui_MainWindow::startPosition(real));
}

// Supplies main() with the QApplication that widgets need. The Q_OBJECT class is defined in this
// .cpp, so moc's code for it is included right after.
QTEST_MAIN(TestForm)
#include "tst_form.moc"
