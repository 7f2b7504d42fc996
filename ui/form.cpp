/*
 * Builds the station's main form in code: a window whose central widget carries a grid of 8
 * columns and 28 rows, filled in bands from top to bottom. setupUi is the way in: it prepares the
 * window and the grid, has four helpers add the widgets, then writes the texts and links the tab
 * order. That order is needed, because the helpers use centralwidget and gridLayout, and the last
 * two steps use widgets from all the bands. Small factory functions give widgets their parent,
 * object name and common settings. Only the starting state is set here; no signal is connected.
 */
#include "ui/form.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

// Ends in a slash because iconFrom appends a bare file name. STATION_INSTALL_DIR has to be a
// string literal, since the two are joined at compile time.
const char *const Ui_MainWindow::iconFolder = STATION_INSTALL_DIR "/";

namespace {

// Used for the window's font and by fontWith, so labels with a font of their own keep the same
// family as the rest.
const char *const kFamily = "PT Astra Fact";
// The two areas' titles.
const char *const kTitleColour = "color: rgb(85, 0, 255);";

// The coloured address and answer labels share a white, padded box.
QString boxedStyle(const char *colour)
{
    // The argument is a whole declaration with its semicolon: "color: rgb(0, 170, 0);" becomes a
    // sheet of three declarations, one to a line. The form test compares the result as a string,
    // so even a changed space shows up there.
    return QString::fromLatin1(colour) +
           QStringLiteral("\nbackground-color: rgb(255, 255, 255);\npadding: 5px;");
}

// A point size of 0 or less, such as the default -1, sets no size, and the label then takes its
// size from the window's font. Only the two timer labels pass one, 28 and 20.
QFont fontWith(bool bold, bool underline = false, bool italic = false, int pointSize = -1)
{
    QFont font;
    font.setFamily(QString::fromLatin1(kFamily));
    if (pointSize > 0)
        font.setPointSize(pointSize);
    font.setBold(bold);
    // 75 and 50 are the bold and normal weights that the form test expects, set as numbers besides
    // the bold flag.
    font.setWeight(bold ? 75 : 50);
    font.setUnderline(underline);
    font.setItalic(italic);
    return font;
}

// addFile reports no failure, so a missing picture leaves a button without an image and the form
// is still built. Each call makes a separate icon; to share one, make it once and hand the same
// object to each button.
QIcon iconFrom(const char *file)
{
    QIcon icon;
    icon.addFile(QString::fromLatin1(Ui_MainWindow::iconFolder) + QString::fromLatin1(file),
                 QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

// The parent given to the constructor deletes the widget later, so callers keep the pointer
// without having to free it. The object name is what findChild, and with it the form test, looks
// for.
template <typename W> W *make(QWidget *parent, const char *name)
{
    auto *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Gives the line its look only; the caller picks the cells it crosses when adding it to the grid.
QFrame *separator(QWidget *parent, const char *name, QFrame::Shape shape)
{
    auto *frame = make<QFrame>(parent, name);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// Copies of a QIcon share their data and cache key, so two buttons given the same object count as
// having one icon. The caption is set later, in retranslateUi.
QPushButton *button(QWidget *parent, const char *name, const QIcon &icon, bool enabled)
{
    auto *b = make<QPushButton>(parent, name);
    b->setCursor(QCursor(Qt::PointingHandCursor));
    b->setIcon(icon);
    b->setEnabled(enabled);
    return b;
}

// The field starts disabled and takes no typing until it is enabled. The focus policy, empty
// placeholder, frame and echo mode equal QLineEdit's defaults; they are written out, and the form
// test checks them.
QLineEdit *lineEdit(QWidget *parent, const char *name)
{
    auto *edit = make<QLineEdit>(parent, name);
    edit->setEnabled(false);
    edit->setFocusPolicy(Qt::StrongFocus);
    edit->setPlaceholderText(QString());
    edit->setFrame(true);
    edit->setEchoMode(QLineEdit::Normal);
    return edit;
}

} // namespace

// Gives the top left corner that centres an 800 by 600 window, moved up by a further 48 pixels: a
// 1920 by 1080 screen gives (560, 192). Halves are dropped by the integer division. The result is
// not clamped, so an 800 by 600 screen gives (0, -48).
QPoint Ui_MainWindow::startPosition(const QSize &screen)
{
    return QPoint(screen.width() / 2 - 400, screen.height() / 2 - 300 - 48);
}

void Ui_MainWindow::setupUi(QMainWindow *MainWindow)
{
    // primaryScreen() is null when there is no screen, and a size of 800 by 600 is used then. The
    // position does not depend on the window's current size, so the move can come before the
    // resize.
    const QScreen *screen = QGuiApplication::primaryScreen();
    MainWindow->move(startPosition(screen ? screen->size() : QSize(800, 600)));

    // A name the caller has already given is kept.
    if (MainWindow->objectName().isEmpty())
        MainWindow->setObjectName(QStringLiteral("MainWindow"));
    // Lies within the limits set next, so setting them does not change the opening size.
    MainWindow->resize(800, 650);
    MainWindow->setMinimumSize(QSize(800, 600));
    MainWindow->setMaximumSize(QSize(1000, 750));
    // Only the family is set, so the size and the rest stay at their defaults. Widgets without a
    // font of their own inherit the family from the window.
    QFont windowFont;
    windowFont.setFamily(QString::fromLatin1(kFamily));
    MainWindow->setFont(windowFont);

    centralwidget = make<QWidget>(MainWindow, "centralwidget");
    // Given its parent here, the grid becomes centralwidget's layout at once, so the helpers only
    // have to add widgets to it.
    gridLayout = new QGridLayout(centralwidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    // One icon for both stop buttons.
    const QIcon stopIcon = iconFrom("stop-main-record.png");
    // The helpers fill rows 0 to 4, 5 to 11, 12 to 19 and 21 to 27. Row numbers are written out in
    // each, so a row inserted in the middle means renumbering everything below it, here and in the
    // form test's tables.
    setupSoundTestRows();
    setupShiftRows(stopIcon);
    setupStudentRows(stopIcon);
    setupAnswerRows();

    MainWindow->setCentralWidget(centralwidget);

    // Both calls go through pointers to widgets from all four bands, so neither may move above the
    // helpers.
    retranslateUi(MainWindow);
    setupTabOrder();
}

// The numbers given to addWidget are row, column, row span and column span. On the left one button
// covers rows 2 and 3; on the right a label takes row 2 and its bar row 3.
void Ui_MainWindow::setupSoundTestRows()
{
    label_17 = make<QLabel>(centralwidget, "label_17");
    label_17->setFont(fontWith(true, true));
    label_17->setStyleSheet(QString::fromLatin1(kTitleColour));
    gridLayout->addWidget(label_17, 0, 0, 1, 4);

    LabelDateInfo = make<QLabel>(centralwidget, "LabelDateInfo");
    LabelDateInfo->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    gridLayout->addWidget(LabelDateInfo, 0, 4, 1, 4);

    line = separator(centralwidget, "line", QFrame::HLine);
    gridLayout->addWidget(line, 1, 0, 1, 8);

    BtnStartTestRecord =
        button(centralwidget, "BtnStartTestRecord", iconFrom("main-record.png"), true);
    gridLayout->addWidget(BtnStartTestRecord, 2, 0, 2, 4);

    LabelTestInfo = make<QLabel>(centralwidget, "LabelTestInfo");
    LabelTestInfo->setFont(fontWith(true));
    LabelTestInfo->setStyleSheet(QStringLiteral("color: rgb(255, 85, 0);"));
    LabelTestInfo->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(LabelTestInfo, 2, 4, 1, 4);

    PbarTestRecord = make<QProgressBar>(centralwidget, "PbarTestRecord");
    PbarTestRecord->setRange(0, 100);
    PbarTestRecord->setValue(0);
    PbarTestRecord->setTextVisible(false);
    gridLayout->addWidget(PbarTestRecord, 3, 4, 1, 4);

    line_2 = separator(centralwidget, "line_2", QFrame::HLine);
    gridLayout->addWidget(line_2, 4, 0, 1, 8);
}

// The stop icon comes in from setupUi because the student rows need the very same object for their
// own stop button.
void Ui_MainWindow::setupShiftRows(const QIcon &stopIcon)
{
    label_3 = make<QLabel>(centralwidget, "label_3");
    label_3->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    // Without spans a widget takes one cell. Row 5 runs label, field, upright line in columns 0 to
    // 2 and again in 3 to 5, then label and field in 6 and 7.
    gridLayout->addWidget(label_3, 5, 0);
    EditChange = lineEdit(centralwidget, "EditChange");
    gridLayout->addWidget(EditChange, 5, 1);
    line_6 = separator(centralwidget, "line_6", QFrame::VLine);
    gridLayout->addWidget(line_6, 5, 2);
    label_4 = make<QLabel>(centralwidget, "label_4");
    gridLayout->addWidget(label_4, 5, 3);
    EditFlow = lineEdit(centralwidget, "EditFlow");
    gridLayout->addWidget(EditFlow, 5, 4);
    line_7 = separator(centralwidget, "line_7", QFrame::VLine);
    gridLayout->addWidget(line_7, 5, 5);
    label_5 = make<QLabel>(centralwidget, "label_5");
    gridLayout->addWidget(label_5, 5, 6);
    EditRoom = lineEdit(centralwidget, "EditRoom");
    gridLayout->addWidget(EditRoom, 5, 7);

    line_3 = separator(centralwidget, "line_3", QFrame::HLine);
    gridLayout->addWidget(line_3, 6, 0, 1, 8);

    BtnStartMainRecord =
        button(centralwidget, "BtnStartMainRecord", iconFrom("start-main-record.png"), false);
    gridLayout->addWidget(BtnStartMainRecord, 7, 0, 1, 5);
    BtnStopMainRecord = button(centralwidget, "BtnStopMainRecord", stopIcon, false);
    gridLayout->addWidget(BtnStopMainRecord, 7, 5, 1, 3);

    LabelMainTimer = make<QLabel>(centralwidget, "LabelMainTimer");
    // A label takes no input, so disabling it only greys the time.
    LabelMainTimer->setEnabled(false);
    LabelMainTimer->setFont(fontWith(true, false, false, 28));
    LabelMainTimer->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(LabelMainTimer, 8, 0, 1, 3);

    PbarMain = make<QProgressBar>(centralwidget, "PbarMain");
    PbarMain->setLayoutDirection(Qt::LeftToRight);
    // Equal ends of 0 make Qt show a busy indicator instead of a share of a whole. Giving the bar
    // a real range would end that.
    PbarMain->setRange(0, 0);
    PbarMain->setValue(0);
    PbarMain->setTextVisible(false);
    gridLayout->addWidget(PbarMain, 8, 3, 1, 5);

    line_9 = separator(centralwidget, "line_9", QFrame::HLine);
    gridLayout->addWidget(line_9, 9, 0, 1, 8);

    LabelMainFileAddress = make<QLabel>(centralwidget, "LabelMainFileAddress");
    // The flags are bold, underline and italic in that order, so this font is italic only.
    LabelMainFileAddress->setFont(fontWith(false, false, true));
    LabelMainFileAddress->setStyleSheet(boxedStyle("color: rgb(170, 85, 0);"));
    // The path holds typed texts: shown as typed, never read as markup.
    LabelMainFileAddress->setTextFormat(Qt::PlainText);
    gridLayout->addWidget(LabelMainFileAddress, 10, 0, 1, 8);

    line_4 = separator(centralwidget, "line_4", QFrame::HLine);
    gridLayout->addWidget(line_4, 11, 0, 1, 8);
}

void Ui_MainWindow::setupStudentRows(const QIcon &stopIcon)
{
    // Both buttons that use this icon are made in this function, so it is created here and not
    // passed in.
    const QIcon resetIcon = iconFrom("reset.png");
    label_16 = make<QLabel>(centralwidget, "label_16");
    label_16->setFont(fontWith(true, true));
    label_16->setStyleSheet(QString::fromLatin1(kTitleColour));
    gridLayout->addWidget(label_16, 12, 0, 1, 8);

    label_7 = make<QLabel>(centralwidget, "label_7");
    gridLayout->addWidget(label_7, 14, 0);
    // Row 14 is split into columns 0, 1 to 2, 3 and 4 to 7; row 15 into 0, 1 to 6 and 7. Both add
    // up to the grid's eight.
    EditStudentClass = lineEdit(centralwidget, "EditStudentClass");
    gridLayout->addWidget(EditStudentClass, 14, 1, 1, 2);
    BtnResetClass = button(centralwidget, "BtnResetClass", resetIcon, false);
    gridLayout->addWidget(BtnResetClass, 14, 3);
    // button() makes push buttons only, so the disabled state and the hand cursor are set by hand
    // here. The form test expects that cursor on the check box as well.
    checkBox = make<QCheckBox>(centralwidget, "checkBox");
    checkBox->setEnabled(false);
    checkBox->setChecked(false);
    checkBox->setCursor(QCursor(Qt::PointingHandCursor));
    gridLayout->addWidget(checkBox, 14, 4, 1, 4);

    label_8 = make<QLabel>(centralwidget, "label_8");
    gridLayout->addWidget(label_8, 15, 0);
    EditStudentName = lineEdit(centralwidget, "EditStudentName");
    gridLayout->addWidget(EditStudentName, 15, 1, 1, 6);
    BtnResetName = button(centralwidget, "BtnResetName", resetIcon, false);
    gridLayout->addWidget(BtnResetName, 15, 7);

    BtnStartStudentRecord =
        button(centralwidget, "BtnStartStudentRecord", iconFrom("microphone.png"), false);
    gridLayout->addWidget(BtnStartStudentRecord, 17, 0, 1, 5);
    BtnStopStudentRecord = button(centralwidget, "BtnStopStudentRecord", stopIcon, false);
    gridLayout->addWidget(BtnStopStudentRecord, 17, 5, 1, 3);

    LabelStudentTimer = make<QLabel>(centralwidget, "LabelStudentTimer");
    LabelStudentTimer->setEnabled(false);
    LabelStudentTimer->setFont(fontWith(true, false, false, 20));
    LabelStudentTimer->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(LabelStudentTimer, 18, 0, 1, 8);

    PbarStudent = make<QProgressBar>(centralwidget, "PbarStudent");
    PbarStudent->setLayoutDirection(Qt::RightToLeft);
    PbarStudent->setRange(0, 100);
    // Starts full, and as the text is visible the bar reads 100% in Qt's default format.
    PbarStudent->setValue(100);
    PbarStudent->setTextVisible(true);
    PbarStudent->setInvertedAppearance(true);
    // Has an effect on vertical bars only; this one keeps the default horizontal orientation.
    PbarStudent->setTextDirection(QProgressBar::TopToBottom);
    gridLayout->addWidget(PbarStudent, 19, 0, 1, 8);
}

// The three answer labels in row 22 take 2, 3 and 3 columns, and the separators in row 24 repeat
// that split so that each lies under its label. Row 23 between them stays empty.
void Ui_MainWindow::setupAnswerRows()
{
    line_11 = separator(centralwidget, "line_11", QFrame::HLine);
    gridLayout->addWidget(line_11, 21, 0, 1, 8);

    LabelStartAnswer = make<QLabel>(centralwidget, "LabelStartAnswer");
    LabelStartAnswer->setFont(fontWith(true));
    LabelStartAnswer->setStyleSheet(boxedStyle("color: rgb(0, 170, 0);"));
    gridLayout->addWidget(LabelStartAnswer, 22, 0, 1, 2);

    LaberStopAnswer = make<QLabel>(centralwidget, "LaberStopAnswer");
    LaberStopAnswer->setFont(fontWith(true));
    LaberStopAnswer->setStyleSheet(boxedStyle("color: rgb(255, 0, 0);"));
    gridLayout->addWidget(LaberStopAnswer, 22, 2, 1, 3);

    LabelDurationAnswer = make<QLabel>(centralwidget, "LabelDurationAnswer");
    LabelDurationAnswer->setFont(fontWith(true));
    LabelDurationAnswer->setStyleSheet(boxedStyle("color: rgb(85, 85, 255);"));
    // AlignLeading and AlignLeft are the same value, so together they mean no more than either
    // alone.
    LabelDurationAnswer->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    gridLayout->addWidget(LabelDurationAnswer, 22, 5, 1, 3);

    line_10 = separator(centralwidget, "line_10", QFrame::HLine);
    gridLayout->addWidget(line_10, 24, 0, 1, 2);
    line_12 = separator(centralwidget, "line_12", QFrame::HLine);
    gridLayout->addWidget(line_12, 24, 2, 1, 3);
    line_8 = separator(centralwidget, "line_8", QFrame::HLine);
    gridLayout->addWidget(line_8, 24, 5, 1, 3);

    LabelStudentFileAddress = make<QLabel>(centralwidget, "LabelStudentFileAddress");
    LabelStudentFileAddress->setFont(fontWith(false, false, true));
    LabelStudentFileAddress->setStyleSheet(boxedStyle("color: rgb(170, 85, 0);"));
    // The box around the path comes from the style sheet above; the frame that QLabel could draw
    // itself stays off.
    LabelStudentFileAddress->setFrameShape(QFrame::NoFrame);
    LabelStudentFileAddress->setFrameShadow(QFrame::Plain);
    LabelStudentFileAddress->setLineWidth(0);
    // Characters such as < and & in a path then show as themselves instead of being taken for
    // markup.
    LabelStudentFileAddress->setTextFormat(Qt::PlainText);
    LabelStudentFileAddress->setScaledContents(false);
    LabelStudentFileAddress->setWordWrap(false);
    gridLayout->addWidget(LabelStudentFileAddress, 25, 0, 1, 8);

    line_5 = separator(centralwidget, "line_5", QFrame::HLine);
    gridLayout->addWidget(line_5, 26, 0, 1, 8);

    // The last row, number 27, which brings the grid's row count to 28.
    label_14 = make<QLabel>(centralwidget, "label_14");
    label_14->setStyleSheet(QStringLiteral("color: rgb(169, 169, 169);"));
    label_14->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(label_14, 27, 0, 1, 8);
}

// Each call puts its second widget right after its first in the focus chain. The calls must run
// from front to back, with the second widget of one being the first of the next; in another order
// a later call can pull a widget out of a link already made. A new field or button needs a place
// here and in the form test's list.
void Ui_MainWindow::setupTabOrder()
{
    QWidget::setTabOrder(BtnStartTestRecord, EditChange);
    QWidget::setTabOrder(EditChange, EditFlow);
    QWidget::setTabOrder(EditFlow, EditRoom);
    QWidget::setTabOrder(EditRoom, BtnStartMainRecord);
    QWidget::setTabOrder(BtnStartMainRecord, BtnStopMainRecord);
    QWidget::setTabOrder(BtnStopMainRecord, EditStudentClass);
    QWidget::setTabOrder(EditStudentClass, BtnResetClass);
    QWidget::setTabOrder(BtnResetClass, checkBox);
    QWidget::setTabOrder(checkBox, EditStudentName);
    QWidget::setTabOrder(EditStudentName, BtnResetName);
    QWidget::setTabOrder(BtnResetName, BtnStartStudentRecord);
    QWidget::setTabOrder(BtnStartStudentRecord, BtnStopStudentRecord);
}

// Each text is both the key for the translation and what is shown when no translation is found.
// Calling this again writes the starting texts back over whatever the timers, answer labels and
// path labels show by then.
void Ui_MainWindow::retranslateUi(QMainWindow *MainWindow)
{
    // The context name is part of the lookup, so translations must be filed under "MainWindow".
    // translate() reads the source text as UTF-8, and the file has to be saved that way for the
    // Cyrillic to come out right.
    const auto tr = [](const char *text) {
        return QCoreApplication::translate("MainWindow", text);
    };
    MainWindow->setWindowTitle(tr("Станция записи ответов ТАЛВО"));
    label_17->setText(tr("ЗАПИСЬ СМЕНЫ"));
    // A starting text that the form test does not compare, since its row for this label is empty.
    LabelDateInfo->setText(tr("01.09.2025"));
    BtnStartTestRecord->setText(tr("Тестовая запись"));
    LabelTestInfo->setText(tr("Тестовая запись не выполнялась!"));
    label_3->setText(tr("№ Смены:"));
    label_4->setText(tr("№ Потока:"));
    label_5->setText(tr("№ Кабинета:"));
    BtnStartMainRecord->setText(tr("Начать запись"));
    BtnStopMainRecord->setText(tr("Завершить запись"));
    LabelMainTimer->setText(tr("00:00:00"));
    LabelMainFileAddress->setText(tr("Адрес файла записи смены ->"));
    label_16->setText(tr("ЗАПИСЬ ОБУЧАЮЩЕГОСЯ"));
    label_7->setText(tr("Класс:"));
    BtnResetClass->setText(tr("Сброс"));
    checkBox->setText(tr("Обучающийся с ОВЗ (+30 минут)"));
    label_8->setText(tr("ФИО обучающегося:"));
    BtnResetName->setText(tr("Сброс"));
    BtnStartStudentRecord->setText(tr("Сохранить и начать беседу"));
    BtnStopStudentRecord->setText(tr("Завершить беседу"));
    LabelStudentTimer->setText(tr("15:00"));
    LabelStartAnswer->setText(tr("Начало ->"));
    LaberStopAnswer->setText(tr("Окончание ->"));
    LabelDurationAnswer->setText(tr("Длительность ->"));
    LabelStudentFileAddress->setText(tr("Файл записи ->"));
    // The form test compares the beginning of this line, so a change to the number has to be made
    // there too.
    label_14->setText(tr("Версия 1.25.2.9 · Станция записи устных ответов · открытая разработка"));
}
