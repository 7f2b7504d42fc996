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
        const QRect before = chunkRect(m_bar->rect(), m_frame);
        ++m_frame;
        m_bar->update(before | chunkRect(m_bar->rect(), m_frame));
    });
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
    const QString key = QStringLiteral("%1x%2@%3 %4 %5 %6")
                            .arg(option->rect.width())
                            .arg(option->rect.height())
                            .arg(ratio)
                            .arg(uint(option->state))
                            .arg(option->palette.cacheKey())
                            .arg(int(option->direction));
    if (key != m_grooveKey) {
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
