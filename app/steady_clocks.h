#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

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
//
// Their fonts skip the shaper: a clock's text is digits and colons, which
// need none of a font's shaping rules, and drawn straight from the font's
// character map it looks the same at a part of the cost.
//
// And a new time repaints only the digits that changed (setTime), not the
// whole clock, which is mostly empty room around the text; they are drawn
// as glyphs at places found once (ClockGlyphs).
class SteadyClocks : public QObject
{
public:
    SteadyClocks(QWidget *area, QGridLayout *grid, const QList<QLabel *> &clocks);

    // Shows `text` on `clock`, repainting only the part of it that changes.
    static void setTime(QLabel *clock, const QString &text);
    // The part of `clock` that showing `after` in place of `before` changes:
    // all of it unless the text keeps its length and width.
    static QRect changedArea(const QLabel *clock, const QString &before, const QString &after);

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
