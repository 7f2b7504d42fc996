#include "app/steady_clocks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

SteadyClocks::SteadyClocks(QWidget *area, QGridLayout *grid, const QList<QLabel *> &clocks)
    : QObject(area), m_area(area), m_grid(grid)
{
    for (QLabel *clock : clocks)
        m_clocks << clock;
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
