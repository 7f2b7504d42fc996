/*
 * Maps file names to forms that FAT and exFAT take and back again, and keeps apart names that
 * would meet in one file. One set of refused characters drives the test, the mapping and its
 * reversal, so a change to the set reaches all three. storedApart applies the mapping folder by
 * folder and adds marks where comparison keys clash.
 */
#include "handover/storable_names.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace recording {

namespace {

// The dot is left out because it is replaced only at a name's end.
const QString kRefused = QStringLiteral("\"*:<>?\\|%");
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
    // One replacement is enough for several closing dots: "a.." becomes "a.．", which no longer
    // ends in an ASCII dot.
    if (out.endsWith(QLatin1Char('.')))
        out[out.size() - 1] = kFullWidthDot;
    return out;
}

QString originalName(const QString &stored)
{
    QString out = stored;
    for (QChar &c : out) {
        const ushort u = c.unicode();
        // U+FF1F less 0xFEE0 is 0x3F, '?', which is in the refused set and is turned back; 'Ａ'
        // gives 'A', which is not, and stays as it is.
        if (u > kFullWidthOffset && kRefused.contains(QChar(ushort(u - kFullWidthOffset))))
            c = QChar(ushort(u - kFullWidthOffset));
    }
    if (out.endsWith(kFullWidthDot))
        out[out.size() - 1] = QLatin1Char('.');
    static const QRegularExpression mark(QStringLiteral("［[2-9]\\d*］(?=\\.[^.]*$|$)"));
    out.remove(mark);
    return out;
}

QString collisionKey(const QString &name)
{
    // Composing first gives "й" typed as a letter plus a combining mark the same key as the single
    // character.
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

QStringList storedApart(const QStringList &relativePaths)
{
    QHash<QString, QString> given;    // parent (stored) + '/' + original name -> stored name
    QHash<QString, QString> keyOwner; // parent (stored) + '/' + key -> original name
    QStringList out;
    for (const QString &path : relativePaths) {
        QString parent;
        const QStringList parts = path.split(QLatin1Char('/'));
        for (int i = 0; i < parts.size(); ++i) {
            // The slot uses the parent's stored name, so equal file names in "9_Б" and "9_б［2］" do
            // not clash. A folder met again in a later path finds its slot filled and keeps the
            // name it got first.
            const QString slot = parent + QLatin1Char('/') + parts[i];
            if (!given.contains(slot)) {
                const QString plain = storableName(parts[i]);
                // A dot at position 0 starts a hidden name, not an extension, so such a name takes
                // its mark at the end.
                const int dot = plain.lastIndexOf(QLatin1Char('.'));
                // A file's mark goes before its extension, a folder's at its end.
                const int cut = i == parts.size() - 1 && dot > 0 ? dot : plain.size();
                QString stored = plain;
                // Tries the plain form, then N = 2, 3, … until the key is free in this folder:
                // after "а.mp3", "А.mp3" becomes "А［2］.mp3".
                for (int n = 2; keyOwner.contains(parent + QLatin1Char('/') + collisionKey(stored));
                     ++n)
                    stored = plain.left(cut) + QStringLiteral("［%1］").arg(n) + plain.mid(cut);
                keyOwner.insert(parent + QLatin1Char('/') + collisionKey(stored), parts[i]);
                given.insert(slot, stored);
            }
            parent += QLatin1Char('/') + given.value(slot);
        }
        // Each component was appended with a '/' before it, so the first character is dropped to
        // make the path relative again.
        out << parent.mid(1);
    }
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
