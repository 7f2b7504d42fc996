#pragma once

#include <QMessageBox>
#include <QPointer>

class QLabel;
class QScrollArea;

// The box of the alarm board. It comes unasked, stays open while the
// operator works, and the watches add to it while it is open, so unlike the
// station's other boxes it keeps one size from the moment it appears: its
// OK button never moves under a pointer on its way to it. What it names
// scrolls inside it instead of growing it. text() and informativeText()
// still tell what it says.
//
// Keys typed at it by habit are not its own: letters, digits, Space and
// Backspace go on to the field the operator was typing into when it came,
// and Enter or Escape close it only after keyGraceMs.
class AlarmBox : public QMessageBox
{
    Q_OBJECT

public:
    static constexpr int keyGraceMs = 1500;

    // `typingInto`: the field that had the keyboard when the box came.
    AlarmBox(QWidget *window, QWidget *typingInto);

    // Shows `text`, and `detail` under it.
    void say(const QString &text, const QString &detail);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // True when the key event was dealt with here and goes no further.
    bool takeKey(QKeyEvent *key);
    // QMessageBox lays itself out anew on some changes; this puts the
    // scrolling text back into its layout and keeps the size.
    void keepShape();

    QPointer<QWidget> m_typingInto;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_shown = nullptr;
    QSize m_size;
    qint64 m_shownAtMs = -1;
};
