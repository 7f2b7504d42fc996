/*
 * Turns the byte counts noted during a copy into a rate and a remaining time, both from the oldest
 * and newest samples of a sliding window that start() resets.
 */
#include "handover_app/transfer_pace.h"

#include "handover/size_text.h"

namespace handover {

namespace {

constexpr qint64 kWindowMs = 5000;

QString timeLeft(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 с").arg(qMax<qint64>(seconds, 1));
    if (seconds < 3600)
        return QStringLiteral("%1 мин %2 с").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 ч %2 мин").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

} // namespace

void TransferPace::start(qint64 nowMs)
{
    m_samples = {{nowMs, 0}};
}

void TransferPace::note(qint64 done, qint64 nowMs)
{
    m_samples.append({nowMs, done});
    // Drops the oldest sample only while the next one still spans the window: at 8000 ms with
    // samples at 0, 3000 and 6000, just 0 goes.
    while (m_samples.size() > 2 && nowMs - m_samples[1].ms >= kWindowMs)
        m_samples.removeFirst();
}

QString TransferPace::text(qint64 done, qint64 total) const
{
    if (m_samples.size() < 2)
        return {};
    const Sample &first = m_samples.first();
    const Sample &last = m_samples.last();
    const qint64 ms = last.ms - first.ms;
    const qint64 bytes = last.done - first.done;
    // Without progress the rate would be zero and the division below meaningless.
    if (ms < 500 || bytes <= 0)
        return {};
    const double perSecond = double(bytes) * 1000.0 / double(ms);
    // Rounded to the nearest second; zero left is shown as 1 с.
    const qint64 left = qint64(double(qMax<qint64>(total - done, 0)) / perSecond + 0.5);
    return recording::sizeText(qint64(perSecond)) + QStringLiteral("/с, осталось около ") +
           timeLeft(left);
}

} // namespace handover
