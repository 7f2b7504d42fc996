#include "app/steady_clocks.h"

#include "app/clock_glyphs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>
#include <QtMath>

SteadyClocks::SteadyClocks(QWidget *area, QGridLayout *grid, const QList<QLabel *> &clocks)
    : QObject(area), m_area(area), m_grid(grid)
{
    for (QLabel *clock : clocks) {
        m_clocks << clock;
        QFont plain = clock->font();
        plain.setStyleStrategy(QFont::StyleStrategy(plain.styleStrategy() | QFont::PreferNoShaping));
        clock->setFont(plain);
        new ClockGlyphs(clock);
    }
    // Seen after the grid has handled the event.
    area->installEventFilter(this);
}

bool SteadyClocks::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && !m_relaying &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) &&
        m_area->isVisible())
        relay();
    return QObject::eventFilter(watched, event);
}

void SteadyClocks::layOut()
{
    // The grid first, then the window around it: held, the clocks may
    // have kept the area larger than the window now leaves it, and the
    // grid gives the area its smallest size.
    m_grid->activate();
    QWidget *window = m_area->parentWidget();
    if (window && window->layout())
        window->layout()->activate();
    m_grid->activate();
    // Done now: what the changes asked for later is already in it.
    QCoreApplication::removePostedEvents(m_area, QEvent::LayoutRequest);
    if (window)
        QCoreApplication::removePostedEvents(window, QEvent::LayoutRequest);
}

QRect SteadyClocks::cellOf(QLabel *clock) const
{
    int row = 0, column = 0, rows = 0, columns = 0;
    m_grid->getItemPosition(m_grid->indexOf(clock), &row, &column, &rows, &columns);
    return m_grid->cellRect(row, column).united(
        m_grid->cellRect(row + rows - 1, column + columns - 1));
}

void SteadyClocks::relay()
{
    if (!m_grid)
        return;
    m_relaying = true;
    // Let go, the clocks leave the grid to the other widgets, as they would
    // without the hold. Each is then held at the size of its cells; a round
    // more is needed when a clock held at its old size had pushed the cells
    // aside before it was let go.
    for (const QPointer<QLabel> &clock : m_clocks) {
        if (clock) {
            clock->setMinimumSize(0, 0);
            clock->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
    }
    layOut();
    for (int round = 0; round < 3; ++round) {
        bool fit = true;
        for (const QPointer<QLabel> &clock : m_clocks) {
            if (!clock)
                continue;
            const QSize cell = cellOf(clock).size();
            if (clock->minimumSize() != cell || clock->maximumSize() != cell) {
                clock->setFixedSize(cell);
                fit = false;
            }
        }
        if (fit)
            break;
        layOut();
    }
    m_relaying = false;
}

QRect SteadyClocks::changedArea(const QLabel *clock, const QString &before, const QString &after)
{
    if (before == after)
        return QRect();
    const QRect whole = clock->rect();
    // A plain, one-line text centred in the whole label, as the clocks are;
    // anything else is repainted whole.
    if (!ClockGlyphs::plainOneLine(clock, before) || !ClockGlyphs::plainOneLine(clock, after)
        || clock->margin() != 0 || clock->indent() > 0
        || (clock->alignment() & Qt::AlignHorizontal_Mask) != Qt::AlignHCenter
        || before.size() != after.size())
        return whole;
    const QFontMetricsF metrics(clock->font());
    const qreal width = metrics.horizontalAdvance(after);
    // Another width moves the whole text.
    if (width != metrics.horizontalAdvance(before))
        return whole;
    int first = 0;
    while (before.at(first) == after.at(first))
        ++first;
    const QRectF box = clock->contentsRect();
    const qreal start = box.x() + (box.width() - width) / 2;
    // From the character before the first one that changes, so that a
    // kerning between the two is inside, to the end of the text; and on
    // either side as far as one of those glyphs reaches beyond its place,
    // and two pixels for the rounding of where the label puts the text.
    qreal reach = 2;
    for (const QString &text : {before, after})
        for (int i = qMax(0, first - 1); i < text.size(); ++i)
            reach = qMax(reach, 2 + qMax(-metrics.leftBearing(text.at(i)),
                                         -metrics.rightBearing(text.at(i))));
    const qreal left = start + metrics.horizontalAdvance(before.left(qMax(0, first - 1))) - reach;
    const qreal right = start + width + reach;
    return QRect(QPoint(qFloor(left), whole.top()), QPoint(qCeil(right), whole.bottom())) & whole;
}

void SteadyClocks::setTime(QLabel *clock, const QString &text)
{
    const QRect changed = changedArea(clock, clock->text(), text);
    if (changed.isEmpty())
        return;
    if (changed == clock->rect() || !clock->updatesEnabled()) {
        clock->setText(text);
        return;
    }
    // QLabel repaints all of itself for a new text. The attribute holds that
    // back while the text is set: it only makes update() do nothing, and is
    // how setUpdatesEnabled() itself works, which would repaint the whole
    // label again when updates come back on.
    clock->setAttribute(Qt::WA_UpdatesDisabled, true);
    clock->setText(text);
    clock->setAttribute(Qt::WA_UpdatesDisabled, false);
    clock->update(changed);
}
