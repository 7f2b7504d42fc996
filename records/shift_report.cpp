/*
 * Writes an answer as one line of the shift report and reads such a line back. reportLine() and
 * the pattern in readReportLine() spell out the same layout and must change together, or lines
 * already in a report are no longer recognised. isLineOf() sends the answer through both, so it is
 * compared in the form the report can give back.
 */
#include "records/shift_report.h"

#include "records/durable_append.h"

#include <QRegularExpression>

namespace recording {

namespace {

QString withoutLineBreaks(QString text)
{
    for (QChar &c : text) {
        // Replaced one for one, so "\r\n" becomes two blanks.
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

bool readReportLine(const QString &line, AnswerRecord *answer)
{
    static const QRegularExpression re(QStringLiteral(
        "^(\\d+)\\) (.*) - (.*) класс - Начало: (\\d\\d:\\d\\d:\\d\\d) - Окончание: "
        "(\\d\\d[:-]\\d\\d[:-]\\d\\d) - Длительность: (\\d+:\\d\\d) - (Обучающийся с ОВЗ|"
        "Обучающийся без ОВЗ)$"));
    const QRegularExpressionMatch m = re.match(line);
    // `answer` is untouched when the line does not match.
    if (!m.hasMatch())
        return false;
    answer->number = m.captured(1).toInt();
    // The greedy pattern parts name and class at the last " - ", so they are joined again and cut
    // at the first. Name "А - Б" with class "5А" reads back as "А" and "Б - 5А".
    const QString both = m.captured(2) + QStringLiteral(" - ") + m.captured(3);
    const int cut = both.indexOf(QStringLiteral(" - "));
    answer->name = both.left(cut);
    answer->className = both.mid(cut + 3);
    answer->start = m.captured(4);
    answer->stop = m.captured(5);
    answer->duration = m.captured(6);
    answer->extended = m.captured(7) == timeClassText(true);
    return true;
}

bool isLineOf(const QString &line, const AnswerRecord &answer)
{
    // The answer's own line as reportLine() would write it, read back the
    // same way: its end does not matter here.
    AnswerRecord probe = answer;
    // The answer may have no stop or duration yet, and the pattern would refuse a line with those
    // places empty.
    probe.stop = QStringLiteral("00:00:00");
    probe.duration = QStringLiteral("00:00");
    AnswerRecord wanted;
    AnswerRecord found;
    return readReportLine(reportLine(probe), &wanted) && readReportLine(line, &found) &&
           found.number == wanted.number && found.name == wanted.name &&
           found.className == wanted.className && found.start == wanted.start &&
           found.extended == wanted.extended;
}

bool appendReportLine(const QString &path, const QString &line)
{
    return appendLineDurably(path, line.toUtf8());
}

} // namespace recording
