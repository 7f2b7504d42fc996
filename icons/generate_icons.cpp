// Draws the station's icons at build time, so the repository carries no
// binary images and every icon shares one palette and one stroke width.
//
//   generate_icons OUT_DIR NAME.png...
//
// Each NAME must be one of the icons below; an unknown name is an error, so
// the build's list and this file cannot drift apart unnoticed. Shapes only,
// no text: drawing needs neither fonts nor a display.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QtMath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

// Every icon is drawn on a 64 x 64 grid and scaled to its pixel size. The
// buttons show them at 16 to 24 px, so strokes are thick (6 units = about
// 2 px at 20 px) and there are few details.
constexpr qreal kGrid = 64.0;
constexpr qreal kStroke = 6.0;

const QColor kInk(0x1f, 0x4e, 0x8c);      // deep blue: outlines, symbols
const QColor kInkLight(0x5b, 0x8f, 0xd6); // lighter blue: secondary parts
const QColor kRecord(0xd3, 0x2f, 0x2f);   // red: recording
const QColor kRecordRim(0x8e, 0x1b, 0x1b);
const QColor kStop(0x37, 0x47, 0x4f);     // slate: stop
const QColor kPaper(0xff, 0xff, 0xff);

QPen roundPen(const QColor &color, qreal width = kStroke)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A studio microphone centred on x = 32: capsule, holder, stem and foot.
// `scale` shrinks it about the point (32, 32) so the logo can put it
// inside a disc.
void drawMicrophone(QPainter &p, const QColor &body, const QColor &holder, qreal scale)
{
    p.save();
    p.translate(32, 32);
    p.scale(scale, scale);
    p.translate(-32, -32);

    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(21, 4, 22, 34), 11, 11);

    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(holder));
    QPainterPath cup;
    cup.moveTo(13, 28);
    cup.cubicTo(13, 56, 51, 56, 51, 28);
    p.drawPath(cup);
    p.drawLine(QPointF(32, 49), QPointF(32, 58));
    p.drawLine(QPointF(21, 59), QPointF(43, 59));
    p.restore();
}

// Window icon: a white microphone on a blue disc.
void drawLogo(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QRectF(1, 1, 62, 62));
    drawMicrophone(p, kPaper, kPaper, 0.72);
}

void drawMicrophoneIcon(QPainter &p)
{
    drawMicrophone(p, kInk, kInkLight, 1.0);
}

// Sound test: a level meter, bars rising and falling like a sound wave.
void drawLevelMeter(QPainter &p)
{
    static const qreal heights[] = {14, 30, 48, 34, 20};
    const qreal barWidth = 8;
    const qreal gap = 4;
    const qreal left = (kGrid - (5 * barWidth + 4 * gap)) / 2;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        const qreal h = heights[i];
        p.setBrush(i == 2 ? kInk : kInkLight);
        p.drawRoundedRect(QRectF(left + i * (barWidth + gap), 32 - h / 2, barWidth, h), 4, 4);
    }
}

// Start: the red dot every recorder uses, with a darker rim so it stays a
// disc and not a blot on a light button.
void drawRecordDot(QPainter &p)
{
    p.setPen(QPen(kRecordRim, 4));
    p.setBrush(kRecord);
    p.drawEllipse(QRectF(10, 10, 44, 44));
}

// Stop: a filled square with slightly rounded corners.
void drawStopSquare(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kStop);
    p.drawRoundedRect(QRectF(13, 13, 38, 38), 5, 5);
}

// Reset: an almost closed circular arrow turning clockwise.
void drawResetArrow(QPainter &p)
{
    const QRectF ring(12, 12, 40, 40);
    const qreal radius = ring.width() / 2;
    const QPointF centre = ring.center();
    // Qt angles run counter-clockwise from 3 o'clock in 1/16 degree; the
    // arc starts at 60 deg and runs 290 deg clockwise, ending at the upper
    // left and leaving a gap at the top where the head sits.
    const qreal startDeg = 60;
    const qreal spanDeg = -290;
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(kInk));
    p.drawArc(ring, int(startDeg * 16), int(spanDeg * 16));

    // The head at the arc's end, pointing along the clockwise tangent.
    const qreal endRad = qDegreesToRadians(startDeg + spanDeg);
    const QPointF tip(centre.x() + radius * std::cos(endRad), centre.y() - radius * std::sin(endRad));
    // Clockwise tangent in screen coordinates (y grows downwards).
    const QPointF along(std::sin(endRad), std::cos(endRad));
    const QPointF across(along.y(), -along.x());
    const qreal headLength = 13;
    const qreal headHalf = 10;
    QPainterPath head;
    head.moveTo(tip + along * (headLength * 0.6));
    head.lineTo(tip - along * (headLength * 0.4) + across * headHalf);
    head.lineTo(tip - along * (headLength * 0.4) - across * headHalf);
    head.closeSubpath();
    p.setPen(roundPen(kInk, 2));
    p.setBrush(kInk);
    p.drawPath(head);
}

struct IconKind {
    std::function<void(QPainter &)> draw;
    int pixels;
};

const std::map<QString, IconKind> &iconKinds()
{
    // The window icon is drawn larger: window managers and task bars show
    // it at 32 to 64 px and scale it down themselves.
    static const std::map<QString, IconKind> kinds = {
        {QStringLiteral("logo.png"), {drawLogo, 128}},
        {QStringLiteral("main-record.png"), {drawLevelMeter, 64}},
        {QStringLiteral("start-main-record.png"), {drawRecordDot, 64}},
        {QStringLiteral("stop-main-record.png"), {drawStopSquare, 64}},
        {QStringLiteral("reset.png"), {drawResetArrow, 64}},
        {QStringLiteral("microphone.png"), {drawMicrophoneIcon, 64}},
    };
    return kinds;
}

bool render(const IconKind &kind, const QString &path)
{
    QImage image(kind.pixels, kind.pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(kind.pixels / kGrid, kind.pixels / kGrid);
        kind.draw(p);
    }
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "generate_icons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR NAME.png...\n", argv[0]);
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        const auto found = iconKinds().find(name);
        if (found == iconKinds().end()) {
            std::fprintf(stderr, "generate_icons: no drawing for %s\n", argv[i]);
            status = 1;
            continue;
        }
        if (!render(found->second, outDir + QLatin1Char('/') + name))
            status = 1;
    }
    return status;
}
