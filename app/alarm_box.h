#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QVector>

class QLabel;

// The box of the alarm board. It comes unasked, stays open while the
// operator works, and the watches add to it while it is open, so unlike the
// station's other boxes it keeps one size from the moment it appears: its
// OK button never moves under a pointer on its way to it. It is made to fit
// between the clocks and the screen's edge on a small screen, so it shows
// what it can of what it names, in this order: which recording each fault
// concerns, what happened, what to do, then the times and paths, a long
// path shortened in its middle. What does not fit is under "Показать
// подробности" (Qt's details), which hold everything in full; text() and
// informativeText() still tell everything too.
//
// Keys typed at it by habit are not its own: letters, digits, Space and
// Backspace go on to the field the operator was typing into when it came,
// and Enter or Escape close it only after keyGraceMs.
class AlarmBox : public QMessageBox
{
    Q_OBJECT

public:
    static constexpr int keyGraceMs = 1500;

    // One sentence of the box and the recordings it concerns: each detail's
    // first line names its recording ("Запись ответа: с 10:00:00."), the
    // lines after it give paths and figures.
    struct Told {
        QString text;
        QStringList details;
    };

    // `typingInto`: the field that had the keyboard when the box came.
    AlarmBox(QWidget *window, QWidget *typingInto);

    // The box's size on a screen whose free area is `available`.
    static QSize sizeFor(const QRect &available);

    void say(const QVector<Told> &told);
    // Two buttons in place of OK: `yes` (QMessageBox::Yes) and `no`
    // (QMessageBox::No, also Escape's and Enter's).
    void offer(const QString &yes, const QString &no);

    // What the box shows as it stands (the rest is in its details).
    QString shownText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // True when the key event was dealt with here and goes no further.
    bool takeKey(QKeyEvent *key);
    // QMessageBox lays itself out anew on some changes; this puts the
    // shown text back into its layout and keeps the size, unless the
    // operator has opened the details.
    void keepShape();
    bool detailsOpen() const;
    // Chooses what the label shows so that it fits without scrolling.
    void fitShown();
    void guardButtons();

    QPointer<QWidget> m_typingInto;
    QLabel *m_shown = nullptr;
    QVector<Told> m_told;
    QSize m_size;
    qint64 m_shownAtMs = -1;
};
