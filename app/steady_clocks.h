#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

class QGridLayout;
class QLabel;
class QWidget;

// The clocks get a new text every second for hours. A label whose size may
// change has each new text lay out the whole grid again, and then the main
// window (which makes and drops an animation object each time), although
// nothing moves: a seventh of the station's CPU while it records (perf).
//
// Held at exactly the size the grid gives them, the clocks' new texts lay
// out nothing. Whenever the grid is laid out for any other reason (the
// window resized, another label's new text), the clocks are let go, the
// grid is laid out as it would be without the hold, and the clocks are held
// again at their new sizes, before anything is painted. The window looks
// exactly as it would without.
class SteadyClocks : public QObject
{
public:
    SteadyClocks(QWidget *area, QGridLayout *grid, const QList<QLabel *> &clocks);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relay();
    void layOut();
    // The room the grid gives `clock`.
    QRect cellOf(QLabel *clock) const;

    QPointer<QWidget> m_area;
    QPointer<QGridLayout> m_grid;
    QList<QPointer<QLabel>> m_clocks;
    bool m_relaying = false;
};
