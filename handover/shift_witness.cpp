#include "handover/shift_witness.h"

#include "handover/restorable_answers.h"
#include "listening/envelope_match.h"

#include <cmath>

namespace recording {

namespace {

QString notCompared(const QString &why)
{
    return QStringLiteral("с записью смены не сверен: ") + why;
}

// "+0,4", "-1,2", "0,0": tenths of a second, as Russian writes them.
QString seconds(double s)
{
    const double tenths = std::round(s * 10) / 10;
    if (tenths == 0)
        return QStringLiteral("0,0");
    const QString text = QString::number(tenths, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
    return tenths > 0 ? QLatin1Char('+') + text : text;
}

} // namespace

ShiftWitness witnessOf(const CheckRow &shiftRow, LoudnessEnvelope heard)
{
    ShiftWitness w;
    w.heard = shiftRow.decodedSeconds > 0 && !heard.db.empty();
    w.envelope = std::move(heard);
    if (!shiftRow.exists)
        w.why = QStringLiteral("записи смены нет");
    else if (!w.heard)
        w.why = QStringLiteral("запись смены не читается");
    return w;
}

void compareWithShift(CheckRow &row, const LoudnessEnvelope &answer, const ShiftWitness &shift,
                      const ShiftCheck &check)
{
    if (row.kind != CheckRow::Answer || answer.db.empty())
        return;
    if (!shift.heard) {
        row.notes << notCompared(shift.why);
        return;
    }
    double from = 0, to = 0;
    if (!spanInShift(check, row, &from, &to)) {
        row.notes << notCompared(QStringLiteral("время ответа по часам неизвестно"));
        return;
    }
    const double slack = std::max(0.0, (to - from) - answer.seconds());
    const EnvelopeMatch m = matchEnvelope(answer, shift.envelope, from - shift.startsAt,
                                          witnessSearchSeconds, slack + witnessSearchSeconds);
    if (m.flat) {
        row.notes << notCompared(QStringLiteral("громкость записи почти не меняется"));
        return;
    }
    if (!m.compared) {
        row.notes << notCompared(QStringLiteral("в записи смены нет времени этого ответа"));
        return;
    }
    if (!m.matches) {
        row.problems << QStringLiteral("не совпадает с записью смены");
        return;
    }
    row.notes << QStringLiteral("совпадает с записью смены, сдвиг %1 с").arg(seconds(m.offsetSeconds));
    const double lateStart = m.offsetSeconds;
    const double earlyEnd = (to - from) - (m.offsetSeconds + answer.seconds());
    const bool shiftHasEnd = shift.startsAt + shift.envelope.seconds() >= to - 0.5;
    if (lateStart > witnessMissingFromSeconds) {
        row.problems << QStringLiteral("в записи нет первых %1 с ответа: они есть в записи смены")
                            .arg(std::lround(lateStart));
        row.lostSound = true;
    }
    if (earlyEnd > witnessMissingFromSeconds && shiftHasEnd) {
        row.problems << QStringLiteral("в записи нет последних %1 с ответа: они есть в записи "
                                       "смены")
                            .arg(std::lround(earlyEnd));
        row.lostSound = true;
    }
}

} // namespace recording
