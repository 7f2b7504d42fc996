#include "handover/storable_names.h"

#include <QStringList>

namespace recording {

namespace {

const QString kRefused = QStringLiteral("\"*:<>?\\|");
// The full-width forms sit at the ASCII code point plus this.
constexpr ushort kFullWidthOffset = 0xFEE0;
const QChar kFullWidthDot(0xFF0E);

} // namespace

bool refusedOnFat(const QString &name)
{
    for (const QChar c : name)
        if (kRefused.contains(c) || c.unicode() < 0x20)
            return true;
    return name.endsWith(QLatin1Char('.')) && name != QStringLiteral(".") &&
           name != QStringLiteral("..");
}

QString storableName(const QString &name)
{
    QString out = name;
    for (QChar &c : out)
        if (kRefused.contains(c))
            c = QChar(ushort(c.unicode() + kFullWidthOffset));
    if (out.endsWith(QLatin1Char('.')))
        out[out.size() - 1] = kFullWidthDot;
    return out;
}

QString originalName(const QString &stored)
{
    QString out = stored;
    for (QChar &c : out) {
        const ushort u = c.unicode();
        if (u > kFullWidthOffset && kRefused.contains(QChar(ushort(u - kFullWidthOffset))))
            c = QChar(ushort(u - kFullWidthOffset));
    }
    if (out.endsWith(kFullWidthDot))
        out[out.size() - 1] = QLatin1Char('.');
    return out;
}

QString storablePath(const QString &relativePath)
{
    QStringList parts = relativePath.split(QLatin1Char('/'));
    for (QString &p : parts)
        p = storableName(p);
    return parts.join(QLatin1Char('/'));
}

} // namespace recording
