#include "app/calm_busy_style.h"

#include <QPainter>
#include <QProgressBar>
#include <QStyleOptionProgressBar>

namespace {
constexpr int kFrameMs = 250;
constexpr int kFramesPerSweep = 12; // three seconds from one end to the other
} // namespace

CalmBusyStyle::CalmBusyStyle(QProgressBar *bar) : m_bar(bar)
{
    setParent(bar);
    bar->setStyle(this);
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        if (!m_bar || !m_bar->isVisible() || m_bar->minimum() != m_bar->maximum())
            return;
        ++m_frame;
        m_bar->update();
    });
    m_frames.start();
}

void CalmBusyStyle::drawControl(ControlElement element, const QStyleOption *option,
                                QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
    if (element != CE_ProgressBarContents || !bar || bar->minimum != bar->maximum) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // A chunk a quarter of the bar wide, swinging from end to end.
    const QRect area = option->rect.adjusted(2, 2, -2, -2);
    const int chunk = qMax(area.width() / 4, 1);
    const int travel = area.width() - chunk;
    const int phase = m_frame % (2 * kFramesPerSweep);
    const int step = phase < kFramesPerSweep ? phase : 2 * kFramesPerSweep - phase;
    const int x = area.x() + travel * step / kFramesPerSweep;
    painter->fillRect(QRect(x, area.y(), chunk, area.height()), option->palette.highlight());
}
