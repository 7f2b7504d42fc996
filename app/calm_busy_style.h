#pragma once

#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QRect>
#include <QTimer>

class QProgressBar;

// Draws a busy progress bar's moving chunk four times a second instead of the
// style's sixty: the shift's busy bar is on screen for hours, and repainting
// it sixty times a second kept the station at several percent of a core.
//
// Each frame repaints only where the chunk was and where it goes, and the
// bar's groove, which never changes while the bar is busy, is drawn once
// and then copied: the style's rounded, shaded groove cost more than all
// the rest of a frame together.
class CalmBusyStyle : public QProxyStyle
{
public:
    // Becomes the style of `bar` and lives as long as it does.
    explicit CalmBusyStyle(QProgressBar *bar);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;

private:
    // The chunk's place in a bar drawn in `rect` at `frame`.
    static QRect chunkRect(const QRect &rect, int frame);

    QPointer<QProgressBar> m_bar;
    QTimer m_frames;
    int m_frame = 0;
    // The groove as last drawn, and what it was drawn for.
    mutable QPixmap m_groove;
    mutable QString m_grooveKey;
};
