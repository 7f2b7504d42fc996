#pragma once

#include <QPoint>
#include <QSize>

class QCheckBox;
class QFrame;
class QGridLayout;
class QIcon;
class QLabel;
class QLineEdit;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QWidget;

// The station's one window, built in code. It holds no behaviour: the window
// controller derives from it and drives the widgets by these names.
class Ui_MainWindow
{
public:
    QWidget *centralwidget;
    QGridLayout *gridLayout;

    QLabel *label_17;
    QLabel *LabelDateInfo;
    QPushButton *BtnStartTestRecord;
    QLabel *LabelTestInfo;
    QProgressBar *PbarTestRecord;
    QLabel *label_3;
    QLineEdit *EditChange;
    QLabel *label_4;
    QLineEdit *EditFlow;
    QLabel *label_5;
    QLineEdit *EditRoom;
    QPushButton *BtnStartMainRecord;
    QPushButton *BtnStopMainRecord;
    QLabel *LabelMainTimer;
    QProgressBar *PbarMain;
    QLabel *LabelMainFileAddress;
    QLabel *label_16;
    QLabel *label_7;
    QLineEdit *EditStudentClass;
    QPushButton *BtnResetClass;
    QCheckBox *checkBox;
    QLabel *label_8;
    QLineEdit *EditStudentName;
    QPushButton *BtnResetName;
    QPushButton *BtnStartStudentRecord;
    QPushButton *BtnStopStudentRecord;
    QLabel *LabelStudentTimer;
    QProgressBar *PbarStudent;
    QLabel *LabelStartAnswer;
    QLabel *LaberStopAnswer;
    QLabel *LabelDurationAnswer;
    QLabel *LabelStudentFileAddress;
    QLabel *label_14;

    QFrame *line;
    QFrame *line_2;
    QFrame *line_3;
    QFrame *line_4;
    QFrame *line_5;
    QFrame *line_6;
    QFrame *line_7;
    QFrame *line_8;
    QFrame *line_9;
    QFrame *line_10;
    QFrame *line_11;
    QFrame *line_12;

    void setupUi(QMainWindow *MainWindow);
    void retranslateUi(QMainWindow *MainWindow);

    // Where the window opens on a screen of the given size: centred for an
    // 800 × 600 window and lifted by 48 pixels.
    static QPoint startPosition(const QSize &screen);

    // Folder of the program's icons.
    static const char *const iconFolder;

private:
    // setupUi's pieces, row by row from the top of the grid: the title and
    // the sound test; the shift's fields, buttons and clock; the student's
    // fields, buttons and countdown; the answer's times and file. Then the
    // order of the Tab key.
    void setupSoundTestRows();
    void setupShiftRows(const QIcon &stopIcon);
    void setupStudentRows(const QIcon &stopIcon);
    void setupAnswerRows();
    void setupTabOrder();
};

namespace Ui {
class MainWindow : public Ui_MainWindow
{
};
} // namespace Ui
