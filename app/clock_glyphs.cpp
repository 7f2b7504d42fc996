/*
 * Draws the text of a plain one-line label straight from its font's glyphs, in place of the
 * label's own painting. An event filter catches each paint event and either draws the glyphs and
 * consumes the event, or lets the label paint itself. Where the baseline starts is learnt by
 * rendering the label into a device that only records text, from a zero timer after a paint that
 * had no fitting measurement. That origin serves later paints until the label's settings or the
 * text's length or width change.
 */
#include "app/clock_glyphs.h"

#include <QEvent>
#include <QGlyphRun>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QStyleOption>
#include <QTextDocument>
#include <QTimer>

namespace {

// A paint device that draws nothing and notes where text is put: the place
// of the start of its baseline, as the painter hands it on.
class TextProbe : public QPaintDevice
{
public:
    struct Found
    {
        // Counts every text item painted; the other fields hold only the last one, so they
        // describe the whole text only when this is 1.
        int runs = 0;
        QPointF origin;
        QString text;
        qreal width = 0;
    };

    // Measures as `like` does, so that fonts come out at its size.
    explicit TextProbe(const QWidget *like) : m_like(like) {}
    ~TextProbe() override = default;

    QPaintEngine *paintEngine() const override { return &m_engine; }
    const Found &found() const { return m_engine.found; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_like->width();
        case PdmHeight:
            return m_like->height();
        case PdmWidthMM:
            return m_like->widthMM();
        case PdmHeightMM:
            return m_like->heightMM();
        case PdmNumColors:
            return m_like->colorCount();
        case PdmDepth:
            return m_like->depth();
        case PdmDpiX:
            return m_like->logicalDpiX();
        case PdmDpiY:
            return m_like->logicalDpiY();
        case PdmPhysicalDpiX:
            return m_like->physicalDpiX();
        case PdmPhysicalDpiY:
            return m_like->physicalDpiY();
        // Metrics are integers, so a fractional ratio travels through the scaled one: 1.5 times
        // 65536 gives 98304.
        case PdmDevicePixelRatio:
            return m_like->devicePixelRatio();
        case PdmDevicePixelRatioScaled:
            return int(m_like->devicePixelRatioF() * devicePixelRatioFScale());
        }
        return QPaintDevice::metric(metric);
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        // With every feature claimed, the painter passes text on untransformed and leaves the
        // transform to the engine, which is why drawTextItem maps the point itself.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            // A state carries only what changed, so the last transform is kept for the text items
            // that follow.
            if (state.state() & QPaintEngine::DirtyTransform)
                m_transform = state.transform();
        }
        // What the label paints besides its text goes nowhere.
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF &at, const QTextItem &item) override
        {
            ++found.runs;
            found.origin = m_transform.map(at);
            found.text = item.text();
            found.width = item.width();
        }
        Type type() const override { return QPaintEngine::User; }

        Found found;

    private:
        QTransform m_transform;
    };

    const QWidget *m_like;
    // Mutable because paintEngine() is const but has to hand out a pointer the painter can write
    // through.
    mutable Engine m_engine;
};

} // namespace

ClockGlyphs::ClockGlyphs(QLabel *clock) : QObject(clock), m_clock(clock)
{
    clock->installEventFilter(this);
}

bool ClockGlyphs::eventFilter(QObject *watched, QEvent *event)
{
    // While learn() renders the label, its paint event must reach the label itself, or the probe
    // would not see where the label puts its text.
    if (watched == m_clock && event->type() == QEvent::Paint && !m_learning)
        return paint();
    return QObject::eventFilter(watched, event);
}

bool ClockGlyphs::plainOneLine(const QLabel *clock, const QString &text)
{
    const bool plain = clock->textFormat() == Qt::PlainText ||
                       (clock->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text));
    return plain && !clock->wordWrap() && clock->frameShape() == QFrame::NoFrame &&
           !text.contains(QLatin1Char('\n'));
}

// Fills one glyph and one place per character, places being relative to the baseline's start. On
// false the outputs may be partly filled and are not to be used.
bool ClockGlyphs::glyphsOf(const QString &text, QVector<quint32> *glyphs, QVector<QPointF> *places,
                           qreal *width) const
{
    if (!m_raw.isValid() || text.isEmpty())
        return false;
    int count = text.size();
    glyphs->resize(count);
    // A surrogate pair yields one glyph for two characters, so such text falls short of its size
    // and is refused.
    if (!m_raw.glyphIndexesForChars(text.constData(), text.size(), glyphs->data(), &count) ||
        count != text.size())
        return false;
    for (quint32 glyph : qAsConst(*glyphs))
        if (glyph == 0) // not in this font: the label would take it from another
            return false;
    QVector<QPointF> plain(count);
    QVector<QPointF> kerned(count);
    m_raw.advancesForGlyphIndexes(glyphs->constData(), plain.data(), count,
                                  QRawFont::SeparateAdvances);
    m_raw.advancesForGlyphIndexes(glyphs->constData(), kerned.data(), count,
                                  QRawFont::KernedAdvances);
    places->resize(count);
    qreal x = 0;
    for (int i = 0; i < count; ++i) {
        // Places are sums of the plain advances, so text that the font kerns is left to the label.
        // Advances of 10, 10 and 4 give places 0, 10 and 20 and a width of 24.
        if (plain[i] != kerned[i])
            return false;
        (*places)[i] = QPointF(x, 0);
        x += plain[i].x();
    }
    *width = x;
    return true;
}

void ClockGlyphs::learn()
{
    QLabel *clock = m_clock;
    // Cleared before any early return, so that a later paint can ask for learning again.
    m_learnPending = false;
    if (!clock || !clock->isVisible())
        return;
    const QString text = clock->text();
    QVector<quint32> glyphs;
    QVector<QPointF> places;
    qreal width = 0;
    // The settings may have changed since the paint that asked for this, and glyphsOf() needs the
    // current raw font.
    sameSetting();
    if (!glyphsOf(text, &glyphs, &places, &width))
        return;
    m_usable = false;
    // Kept even if the probe then disagrees, so that text of the same size is not measured again
    // at every paint.
    m_length = text.size();
    m_width = width;
    TextProbe probe(clock);
    QPainter painter(&probe);
    m_learning = true;
    clock->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    m_learning = false;
    painter.end();
    const TextProbe::Found &found = probe.found();
    m_origin = found.origin;
    // The origin counts only if the label painted its text as one item, unaltered and exactly as
    // wide as the glyphs computed here.
    m_usable = found.runs == 1 && found.text == text && found.width == width;
}

// Compares and also adopts: after a change it returns false once, having stored the new settings
// and dropped what was learnt.
bool ClockGlyphs::sameSetting()
{
    QLabel *clock = m_clock;
    const int alignment = int(clock->alignment());
    const QRect contents = clock->contentsRect().adjusted(clock->margin(), clock->margin(),
                                                          -clock->margin(), -clock->margin());
    if (m_font == clock->font() && m_contents == contents && m_alignment == alignment &&
        m_indent == clock->indent() && m_direction == int(clock->layoutDirection()))
        return true;
    m_font = clock->font();
    m_contents = contents;
    m_alignment = alignment;
    m_indent = clock->indent();
    m_direction = int(clock->layoutDirection());
    m_raw = QRawFont::fromFont(QFont(m_font, clock));
    m_usable = false;
    // No text has this length, so the next paint that gets as far as comparing it asks for
    // learning.
    m_length = -1;
    return false;
}

// Returns true only when the text has been drawn here, which keeps the event from the label.
bool ClockGlyphs::paint()
{
    m_lastPaintDrawn = false;
    QLabel *clock = m_clock;
    if (!clock || !clock->isEnabled())
        return false;
    const QString text = clock->text();
    // Only a font that skips the shaper has its glyphs straight from its
    // character map, as they are taken here.
    if (!plainOneLine(clock, text) || !(clock->font().styleStrategy() & QFont::PreferNoShaping) ||
        text.contains(QLatin1Char('&')))
        return false;
    // Has to come before glyphsOf(), as it reloads the raw font when the label's font has changed.
    const bool same = sameSetting();
    QVector<quint32> glyphs;
    QVector<QPointF> places;
    qreal width = 0;
    if (!glyphsOf(text, &glyphs, &places, &width))
        return false;
    // Going from "9:59" to "10:00" changes the length from 4 to 5 and so asks for a new origin; a
    // change of digits that keeps length and width does not.
    if (!same || text.size() != m_length || width != m_width) {
        // Found outside the paint, which must not start another.
        if (!m_learnPending) {
            // Several paints before the timer fires share one learning.
            m_learnPending = true;
            QTimer::singleShot(0, this, [this] { learn(); });
        }
        return false;
    }
    if (!m_usable)
        return false;
    QPainter painter(clock);
    QStyleOption option;
    option.initFrom(clock);
    painter.setPen(QPen(option.palette.brush(clock->foregroundRole()), painter.pen().widthF()));
    QGlyphRun run;
    run.setRawFont(m_raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(places);
    painter.drawGlyphRun(m_origin, run);
    m_lastPaintDrawn = true;
    return true;
}
