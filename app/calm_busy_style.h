#pragma once

#include <QPointer>
#include <QProxyStyle>
#include <QTimer>

class QProgressBar;

// Draws a busy progress bar's moving chunk four times a second instead of the
// style's sixty: the shift's busy bar is on screen for hours, and repainting
// it sixty times a second kept the station at several percent of a core.
class CalmBusyStyle : public QProxyStyle
{
public:
    // Becomes the style of `bar` and lives as long as it does.
    explicit CalmBusyStyle(QProgressBar *bar);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;

private:
    QPointer<QProgressBar> m_bar;
    QTimer m_frames;
    int m_frame = 0;
};
