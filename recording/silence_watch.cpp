#include "recording/silence_watch.h"

#include "recording/recording_watch.h"

#include <QFileInfo>

namespace recording {

namespace {
// One look decodes the new bytes in parts of half a second, newest first.
constexpr qint64 kPartBytes = recordingBytes(1) / 2;
// Fewer new bytes than this wait for the next tick: too few frames to judge.
constexpr qint64 kFewestNewBytes = 4096;
} // namespace

void SilenceWatch::start(const QString &path)
{
    m_path = path;
    m_checkedTo = 0;
    m_soundUpTo = 0;
    m_warned = false;
    m_active = true;
    m_stretches.clear();
}

double SilenceWatch::silentSeconds() const
{
    return double(m_checkedTo - m_soundUpTo) / double(recordingBytes(1));
}

bool SilenceWatch::tick()
{
    if (!m_active)
        return false;
    const qint64 size = QFileInfo(m_path).size();
    if (size - m_checkedTo < kFewestNewBytes)
        return false; // not grown enough yet; a stall is RecordingWatch's matter

    // From the end back to what the last look saw; the first part with
    // sound ends the look, as sound before it changes nothing.
    qint64 end = size;
    while (end > m_checkedTo) {
        const qint64 from = end - m_checkedTo < 2 * kPartBytes ? m_checkedTo : end - kPartBytes;
        const AudioLevel level = levelOfPart(m_path, from, end, silenceBelowDb);
        if (!level.known || level.loudestFrameDb >= silenceBelowDb) {
            m_soundUpTo = end;
            break;
        }
        end = from;
    }
    m_checkedTo = size;

    const double silent = silentSeconds();
    if (silent < silenceAlarmSeconds) {
        m_warned = false;
        return false;
    }
    if (m_warned) {
        m_stretches.last().seconds = silent;
        return false;
    }
    m_warned = true;
    m_stretches.append({QDateTime::currentDateTime().addMSecs(-qint64(silent * 1000)), silent});
    return true;
}

} // namespace recording
