#include "listening/input_guard.h"

namespace recording {

void InputGuard::start(pid_t capture)
{
    *this = InputGuard();
    m_capture = capture;
    m_active = true;
}

void InputGuard::stop()
{
    if (m_active && m_fault != InputFault::None)
        m_stretches.append({m_fault, m_faultSince, QDateTime::currentDateTime()});
    m_fault = InputFault::None;
    m_active = false;
}

InputFault InputGuard::judge(const SourceWatch &watch)
{
    if (!watch.connected())
        // A server that was never there is no news: the station records as
        // it always has, and the sound test has said that the input could
        // not be checked.
        return m_serverSeen ? InputFault::ServerGone : InputFault::None;
    m_serverSeen = true;

    InputSource now;
    if (!watch.inputOf(m_capture, &now)) {
        m_current = InputSource();
        // Not yet on the server, or its stream has ended. An ended stream
        // whose source is still there means the capture itself stopped,
        // which the recording's own watch reports.
        return m_seen && !watch.hasSource(m_expected.name) ? InputFault::Gone : InputFault::None;
    }
    if (!m_seen) {
        m_seen = true;
        m_expected = now;
    }
    m_current = now;
    if (now.name != m_expected.name)
        return watch.hasSource(m_expected.name) ? InputFault::Moved : InputFault::Gone;
    if (now.muted)
        return InputFault::Muted;
    if (now.volumePercent < quietVolumePercent)
        return InputFault::Quiet;
    if (now.unplugged)
        return InputFault::Unplugged;
    return InputFault::None;
}

bool InputGuard::update(const SourceWatch &watch)
{
    if (!m_active)
        return false;
    const InputFault fault = judge(watch);
    if (fault == m_fault)
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    if (m_fault != InputFault::None)
        m_stretches.append({m_fault, m_faultSince, now});
    m_fault = fault;
    m_faultSince = now;
    return fault != InputFault::None;
}

QList<InputStretch> InputGuard::stretches() const
{
    QList<InputStretch> all = m_stretches;
    if (m_active && m_fault != InputFault::None)
        all.append({m_fault, m_faultSince, QDateTime::currentDateTime()});
    return all;
}

} // namespace recording
