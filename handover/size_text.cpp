/*
 * Turns byte counts into Russian-locale text in units of 1024, choosing the unit by thresholds
 * tested on the unrounded value.
 */
#include "handover/size_text.h"

#include <QLocale>

namespace recording {

QString sizeText(qint64 bytes)
{
    QLocale russian(QLocale::Russian, QLocale::Russia);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    const double kib = double(bytes) / 1024.0;
    const double mib = kib / 1024.0;
    const double gib = mib / 1024.0;
    if (gib >= 1.0)
        return russian.toString(gib, 'f', 1) + QStringLiteral(" ГБ");
    if (mib >= 10.0)
        return russian.toString(mib, 'f', 0) + QStringLiteral(" МБ");
    if (mib >= 1.0)
        return russian.toString(mib, 'f', 1) + QStringLiteral(" МБ");
    // A file of 1 to 1023 bytes shows as "1 КБ", so it is not taken for an empty one; zero bytes
    // gives "0 КБ".
    return russian.toString(kib < 1.0 && bytes > 0 ? 1.0 : kib, 'f', 0) + QStringLiteral(" КБ");
}

QString copyFigures(int files, qint64 bytes)
{
    return QStringLiteral("файлов смены %1, %2").arg(files).arg(sizeText(bytes));
}

} // namespace recording
