#pragma once

#include <QString>
#include <QVector>

namespace handover {

// The rate of a copy and the time it still needs, from the bytes done as
// they are counted: over the last few seconds, so that a slower stage (the
// stick read back after it was written) shows its own rate soon.
class TransferPace
{
public:
    void start(qint64 nowMs);
    void note(qint64 done, qint64 nowMs);
    // "10,2 МБ/с, осталось около 1 мин 12 с"; empty until there is a rate.
    QString text(qint64 done, qint64 total) const;

private:
    struct Sample {
        qint64 ms;
        qint64 done;
    };
    QVector<Sample> m_samples;
};

} // namespace handover
