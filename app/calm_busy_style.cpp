#include "app/calm_busy_style.h"

#include <QEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRegion>
#include <QStyleOptionProgressBar>

namespace {
constexpr int kFrameMs = 250;
constexpr int kFramesPerSweep = 12; // three seconds from one end to the other
// The frames between two ticks of a clock that ticks once a second.
constexpr int kFramesBetweenTicks = 1000 / kFrameMs - 1;
} // namespace

CalmBusyStyle::CalmBusyStyle(QProgressBar *bar, QTimer *clock) : m_bar(bar), m_clock(clock)
{
    setParent(bar);
    bar->setStyle(this);
    bar->installEventFilter(this);
    m_frames.setParent(this);
    // Precise, as the clock's timer is, so that the frames stay on their
    // quarter seconds after its tick.
    m_frames.setTimerType(Qt::PreciseTimer);
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, &CalmBusyStyle::onFrame);
    if (clock)
        connect(clock, &QTimer::timeout, this, &CalmBusyStyle::onClockTick);
    // The style paints every pixel of the bar itself (drawControl): the
    // background need not be painted first at every frame.
    bar->setAttribute(Qt::WA_OpaquePaintEvent);
    if (bar->isVisible())
        m_frames.start();
}

bool CalmBusyStyle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bar) {
        if (event->type() == QEvent::Show)
            m_frames.start();
        else if (event->type() == QEvent::Hide)
            m_frames.stop();
    }
    return QProxyStyle::eventFilter(watched, event);
}

void CalmBusyStyle::nextFrame()
{
    if (!m_bar || !m_bar->isVisible() || m_bar->minimum() != m_bar->maximum())
        return;
    const QRect before = chunkRect(m_bar->rect(), m_frame);
    ++m_frame;
    // Only where the chunk was and where it goes, as one rectangle: the two
    // slivers that change, as two, cost more to clip, paint and send to the
    // screen than the few pixels between them (perf: a frame costs about a
    // quarter less).
    m_bar->update(before.united(chunkRect(m_bar->rect(), m_frame)));
    m_sinceFrame.start();
}

void CalmBusyStyle::onFrame()
{
    nextFrame();
    // The clock's next tick brings the next frame.
    if (m_clock && m_clock->isActive() && ++m_framesSinceTick >= kFramesBetweenTicks)
        m_frames.stop();
}

void CalmBusyStyle::onClockTick()
{
    if (!m_bar || !m_bar->isVisible())
        return;
    // A frame of the bar's own that came due with the tick has moved the
    // chunk already.
    if (!m_sinceFrame.isValid() || m_sinceFrame.elapsed() >= kFrameMs / 2)
        nextFrame();
    m_framesSinceTick = 0;
    m_frames.start();
}

QRect CalmBusyStyle::chunkRect(const QRect &rect, int frame)
{
    // A chunk a quarter of the bar wide, swinging from end to end.
    const QRect area = rect.adjusted(2, 2, -2, -2);
    const int chunk = qMax(area.width() / 4, 1);
    const int travel = area.width() - chunk;
    const int phase = frame % (2 * kFramesPerSweep);
    const int step = phase < kFramesPerSweep ? phase : 2 * kFramesPerSweep - phase;
    const int x = area.x() + travel * step / kFramesPerSweep;
    return QRect(x, area.y(), chunk, area.height());
}

void CalmBusyStyle::drawControl(ControlElement element, const QStyleOption *option,
                                QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
    if (!bar || bar->minimum != bar->maximum) {
        // Not busy, the bar is drawn as the style under this one draws it,
        // on the background that the bar would otherwise have painted first.
        if (element == CE_ProgressBarGroove && widget)
            painter->fillRect(widget->rect(), widget->palette().brush(widget->backgroundRole()));
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    if (element == CE_ProgressBarContents) {
        painter->fillRect(chunkRect(option->rect, m_frame), option->palette.highlight());
        return;
    }
    if (element != CE_ProgressBarGroove) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The groove is drawn on the window's colour, which the bar fills its
    // background with, so the copy shows exactly what drawing it would.
    const qreal ratio = painter->device()->devicePixelRatioF();
    const GrooveKey key{option->rect.size(), ratio, uint(option->state),
                        option->palette.cacheKey(), option->direction};
    if (!(key == m_grooveKey)) {
        QPixmap groove(option->rect.size() * ratio);
        groove.setDevicePixelRatio(ratio);
        groove.fill(option->palette.color(QPalette::Window));
        QPainter groovePainter(&groove);
        QStyleOptionProgressBar copy = *bar;
        copy.rect = QRect(QPoint(0, 0), option->rect.size());
        QProxyStyle::drawControl(element, &copy, &groovePainter, widget);
        groovePainter.end();
        m_groove = groove;
        m_grooveKey = key;
    }
    painter->drawPixmap(option->rect.topLeft(), m_groove);
}
