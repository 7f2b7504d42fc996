#include "records/shift_report.h"

#include "records/durable_append.h"

namespace recording {

namespace {

QString withoutLineBreaks(QString text)
{
    for (QChar &c : text) {
        const ushort u = c.unicode();
        if (u == '\n' || u == '\r' || u == '\v' || u == '\f' || u == 0x85 || u == 0x2028 ||
            u == 0x2029)
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

QString timeClassText(bool extended)
{
    return extended ? QStringLiteral("Обучающийся с ОВЗ") : QStringLiteral("Обучающийся без ОВЗ");
}

QString reportLine(const AnswerRecord &a)
{
    return QString::number(a.number) + QStringLiteral(") ") + withoutLineBreaks(a.name) +
           QStringLiteral(" - ") + withoutLineBreaks(a.className) +
           QStringLiteral(" класс - Начало: ") + a.start + QStringLiteral(" - Окончание: ") +
           a.stop + QStringLiteral(" - Длительность: ") + a.duration + QStringLiteral(" - ") +
           timeClassText(a.extended);
}

bool appendReportLine(const QString &path, const QString &line)
{
    return appendLineDurably(path, line.toUtf8());
}

} // namespace recording
