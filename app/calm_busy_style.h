#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QRect>
#include <QSize>
#include <QTimer>

class QProgressBar;

// Draws a busy progress bar's moving chunk four times a second instead of the
// style's sixty: the shift's busy bar is on screen for hours, and repainting
// it sixty times a second kept the station at several percent of a core.
//
// Each frame repaints only where the chunk was and where it goes, and the
// bar's groove, which never changes while the bar is busy, is
// drawn once and then copied: the style's rounded, shaded groove cost more
// than all the rest of a frame together.
//
// The frames run only while the bar is shown, and keep in step with the
// clock beside it: each tick of the clock brings a frame, and three more
// follow it a quarter of a second apart. The clock's new text and the bar's
// frame are then painted and sent to the screen together, once a second,
// instead of each waking the window on its own.
class CalmBusyStyle : public QProxyStyle
{
public:
    // Becomes the style of `bar` and lives as long as it does. With `clock`,
    // the timer of the clock shown beside the bar, the frames keep in step
    // with its ticks while it runs.
    explicit CalmBusyStyle(QProgressBar *bar, QTimer *clock = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;

private:
    // The chunk's place in a bar drawn in `rect` at `frame`.
    static QRect chunkRect(const QRect &rect, int frame);
    // Moves the chunk on by one frame.
    void nextFrame();
    void onFrame();
    void onClockTick();

    QPointer<QProgressBar> m_bar;
    QPointer<QTimer> m_clock;
    QTimer m_frames;
    QElapsedTimer m_sinceFrame;
    int m_frame = 0;
    int m_framesSinceTick = 0;
    // What the groove was drawn for: compared at every frame, so plain
    // values rather than a string made each time.
    struct GrooveKey
    {
        QSize size;
        qreal ratio = 0;
        uint state = 0;
        qint64 palette = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const GrooveKey &other) const
        {
            return size == other.size && ratio == other.ratio && state == other.state
                   && palette == other.palette && direction == other.direction;
        }
    };
    // The groove as last drawn, and what it was drawn for.
    mutable QPixmap m_groove;
    mutable GrooveKey m_grooveKey;
};
