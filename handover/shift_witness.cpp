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

// The answer looked for over `from`..`to` (seconds of the shift's
// recording by the clock): from 5 s before to 5 s after, further on by as
// much as the answer is shorter than its time, and by the time the
// recording lost or gained.
EnvelopeMatch matchOver(const LoudnessEnvelope &answer, const ShiftWitness &shift, double from,
                        double to)
{
    const double slack = std::max(0.0, (to - from) - answer.seconds());
    const double lost = std::abs(shift.lostSeconds) > witnessMissingFromSeconds ? shift.lostSeconds
                                                                                 : 0.0;
    return matchEnvelope(answer, shift.envelope, from - shift.startsAt,
                         witnessSearchSeconds + std::max(0.0, lost),
                         slack + witnessSearchSeconds + std::max(0.0, -lost));
}

QString whyNotCompared(const EnvelopeMatch &m)
{
    if (m.tooShort)
        return QStringLiteral("ответ короче %1 с").arg(std::lround(envelopeShortestSeconds));
    if (m.flat)
        return QStringLiteral("громкость записи почти не меняется");
    if (m.ambiguous)
        return QStringLiteral("такой же звук есть в записи смены и рядом, место ответа не "
                              "определить");
    return QStringLiteral("в записи смены нет времени этого ответа");
}

// The journal's time and the report's disagree (a problem of its own): the
// answer's sound is looked for at both, and the note says which it matches.
void compareByReport(CheckRow &row, const LoudnessEnvelope &answer, const ShiftWitness &shift,
                     const ShiftCheck &check, const EnvelopeMatch &byJournal)
{
    const QDateTime start = check.shiftStartedAt();
    const EnvelopeMatch byReport =
        matchOver(answer, shift, start.msecsTo(row.reportFrom) / 1000.0,
                  start.msecsTo(row.reportTo.isValid() ? row.reportTo : row.reportFrom) / 1000.0);
    const bool journal = byJournal.matches, report = byReport.matches;
    if (journal && report)
        // The two times lie close enough for one search to cover both.
        row.notes << QStringLiteral("совпадает с записью смены: сдвиг %1 с от времени журнала, "
                                    "%2 с от времени отчёта")
                         .arg(seconds(byJournal.offsetSeconds), seconds(byReport.offsetSeconds));
    else if (journal || report)
        row.notes << QStringLiteral("совпадает с записью смены по времени %1, сдвиг %2 с")
                         .arg(journal ? QStringLiteral("журнала") : QStringLiteral("отчёта"),
                              seconds(journal ? byJournal.offsetSeconds : byReport.offsetSeconds));
    else
        row.problems << QStringLiteral("не совпадает с записью смены ни по времени журнала, ни по "
                                       "времени отчёта");
}

} // namespace

ShiftWitness witnessOf(const CheckRow &shiftRow, LoudnessEnvelope heard, double clockSeconds)
{
    ShiftWitness w;
    w.heard = shiftRow.decodedSeconds > 0 && !heard.db.empty();
    w.envelope = std::move(heard);
    if (w.heard && clockSeconds >= 0)
        w.lostSeconds = clockSeconds - shiftRow.decodedSeconds;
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
    const EnvelopeMatch m = matchOver(answer, shift, from, to);
    if (row.timesDisagree() && !m.tooShort && !m.flat) {
        compareByReport(row, answer, shift, check, m);
        return;
    }
    if (m.tooShort || m.flat || !m.compared || m.ambiguous) {
        row.notes << notCompared(whyNotCompared(m));
        return;
    }
    if (!m.matches) {
        row.problems << QStringLiteral("не совпадает с записью смены");
        row.soundInDoubt = true;
        return;
    }
    row.notes << QStringLiteral("совпадает с записью смены, сдвиг %1 с").arg(seconds(m.offsetSeconds));
    // Where the recording lost or gained time, an offset is no measure of
    // what the answer misses.
    if (std::abs(shift.lostSeconds) > witnessMissingFromSeconds)
        return;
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
