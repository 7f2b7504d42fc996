#pragma once

#include <QObject>
#include <QRect>
#include <QVector>

#include <functional>

class QWidget;

// Where a box of `boxSize` goes so that it covers none of `keepClear` (the
// clocks, in screen coordinates): below them over the window's lower part,
// else beside the window, else between or above them; always on `screen`.
// A box too tall for any of these covers the others but not the first of
// `keepClear` (the countdown), where it can; failing that, it goes below the
// lowest clock, pushed up onto the screen.
QRect placeClearOf(const QSize &boxSize, const QRect &window, const QVector<QRect> &keepClear,
                   const QRect &screen);

// Places every dialog of `window`, frame and all, clear of what `keepClear`
// gives and inside the screen's free area (a panel's room left out), as it
// appears and whenever its size changes before the operator could reach
// for it: the countdown stays in view while a box is open.
class BoxPlacer : public QObject
{
public:
    BoxPlacer(QWidget *window, std::function<QVector<QRect>()> keepClear);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place(QWidget *box);

    QWidget *m_window;
    std::function<QVector<QRect>()> m_keepClear;
};
