#include "app/box_placement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>

namespace {

constexpr int kMargin = 8;

bool clearOf(const QRect &box, const QVector<QRect> &keepClear, const QRect &screen)
{
    if (!screen.contains(box))
        return false;
    for (const QRect &rect : keepClear)
        if (box.intersects(rect))
            return false;
    return true;
}

// `x` moved so that `width` fits on the screen, as near to it as it can.
int ontoScreen(int x, int width, int left, int right)
{
    return qMax(left, qMin(x, right - width + 1));
}

} // namespace

QRect placeClearOf(const QSize &boxSize, const QRect &window, const QVector<QRect> &keepClear,
                   const QRect &screen)
{
    int top = window.bottom();
    int bottom = window.top();
    for (const QRect &rect : keepClear) {
        top = qMin(top, rect.top());
        bottom = qMax(bottom, rect.bottom());
    }
    const int centredX = ontoScreen(window.center().x() - boxSize.width() / 2, boxSize.width(),
                                    screen.left(), screen.right());
    const int besideY = qMax(screen.top(), qMin(bottom + kMargin - boxSize.height() / 2,
                                                 screen.bottom() - boxSize.height() + 1));
    QVector<QRect> candidates = {
        // Below the clocks, over the window's lower part.
        QRect(QPoint(centredX, bottom + kMargin), boxSize),
        // Beside the window, right then left.
        QRect(QPoint(window.right() + kMargin, besideY), boxSize),
        QRect(QPoint(window.left() - kMargin - boxSize.width(), besideY), boxSize),
    };
    // Just below or just above each clock: between two of them, say.
    for (const QRect &clock : keepClear)
        candidates << QRect(QPoint(centredX, clock.bottom() + kMargin), boxSize)
                   << QRect(QPoint(centredX, clock.top() - kMargin - boxSize.height()), boxSize);
    for (const QRect &candidate : candidates)
        if (clearOf(candidate, keepClear, screen))
            return candidate;
    // A box too tall for any gap may cover the others, never the first.
    const QVector<QRect> first = keepClear.mid(0, 1);
    for (const QRect &candidate : candidates)
        if (clearOf(candidate, first, screen))
            return candidate;
    const int y = qMax(screen.top(), qMin(bottom + kMargin, screen.bottom() - boxSize.height() + 1));
    return QRect(QPoint(centredX, y), boxSize);
}

BoxPlacer::BoxPlacer(QWidget *window, std::function<QVector<QRect>()> keepClear)
    : QObject(window), m_window(window), m_keepClear(std::move(keepClear))
{
    qApp->installEventFilter(this);
}

bool BoxPlacer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show && event->type() != QEvent::Resize)
        return false;
    auto *box = qobject_cast<QDialog *>(watched);
    if (box && box->parentWidget() && box->parentWidget()->window() == m_window)
        place(box);
    return false;
}

void BoxPlacer::place(QWidget *box)
{
    QScreen *screen = QGuiApplication::screenAt(m_window->geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The box's frame (its title bar) takes room too. Until the window
    // manager has framed the box, the window's own frame stands in for it.
    const QRect framed = box->frameGeometry();
    const QRect window = m_window->frameGeometry();
    const QSize frame = framed.size() != box->size()
                            ? framed.size() - box->size()
                            : window.size() - m_window->size();
    const QRect where = placeClearOf(box->size() + frame, window, m_keepClear(),
                                     screen->availableGeometry());
    if (box->pos() != where.topLeft())
        box->move(where.topLeft());
}
