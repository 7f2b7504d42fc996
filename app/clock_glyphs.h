#pragma once

#include <QFont>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRawFont>
#include <QRect>
#include <QVector>

class QLabel;

// Draws a running clock's text as glyphs at places found once.
//
// A clock gets a new text every second for hours, and QLabel lays its text
// out anew at every paint: finds its scripts, its line breaks, its glyphs
// and their places, most of what a clock's tick cost. For a clock the places
// stay the same while the text keeps its length and width, as digits of one
// width do. So the clock paints itself once into a probe that notes where
// Qt puts the text, and each new time is then drawn as the same font's
// glyphs from there, pixel for pixel what the label draws.
//
// Whenever that could come out otherwise, the label paints itself: another
// length or width (the probe looks again), a font that shapes its text, a
// character the font lacks, kerning, a greyed-out clock (some styles etch
// its text), rich text or more than one run of text.
class ClockGlyphs : public QObject
{
public:
    // Lives as long as `clock` does.
    explicit ClockGlyphs(QLabel *clock);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Whether `clock` shows `text` as one line of plain text, with no frame:
    // the only kind of label that is drawn from glyphs or repainted in part.
    static bool plainOneLine(const QLabel *clock, const QString &text);

    // Whether the last paint of the clock was drawn from the glyphs.
    bool lastPaintDrawn() const { return m_lastPaintDrawn; }

private:
    // Glyphs and places of `text`, when they can be drawn as the label
    // draws them; the width of the text in `width`.
    bool glyphsOf(const QString &text, QVector<quint32> *glyphs, QVector<QPointF> *places,
                  qreal *width) const;
    // Whether the clock is set up as when the places were found; if not,
    // notes how it is now and forgets the places.
    bool sameSetting();
    // Has the label paint its text into the probe and keeps where it went.
    void learn();
    bool paint();

    QPointer<QLabel> m_clock;
    // What the places were found for.
    QFont m_font;
    QRect m_contents;
    int m_alignment = 0;
    int m_indent = 0;
    int m_direction = 0;
    int m_length = -1;
    qreal m_width = -1;
    QRawFont m_raw;
    // Where the label puts the start of its text's baseline, if found.
    bool m_usable = false;
    QPointF m_origin;
    bool m_learning = false;
    bool m_learnPending = false;
    bool m_lastPaintDrawn = false;
};
