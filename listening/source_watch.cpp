/*
 * Runs a PulseAudio main loop in a thread of its own and answers questions about inputs from the
 * last snapshot given to take. The lookups read only this object's members, so they never wait for
 * the server and are as fresh as that snapshot. The connection and the retry timer are touched
 * under the main loop's lock.
 */
#include "listening/source_watch_loop.h"

namespace recording {

SourceWatch::SourceWatch(QObject *parent) : QObject(parent) {}

SourceWatch::~SourceWatch()
{
    if (!m_loop || !m_loop->mainloop)
        return;
    pa_threaded_mainloop_lock(m_loop->mainloop);
    m_loop->owner.clear();
    if (m_loop->retry) {
        m_loop->api()->time_free(m_loop->retry);
        m_loop->retry = nullptr;
    }
    m_loop->disconnect();
    pa_threaded_mainloop_unlock(m_loop->mainloop);
    // Stopping waits for the thread to end, and the thread may need the lock to get there, so the
    // lock is released first.
    pa_threaded_mainloop_stop(m_loop->mainloop);
    pa_threaded_mainloop_free(m_loop->mainloop);
}

void SourceWatch::start()
{
    if (m_loop)
        return;
    m_loop = std::make_unique<Loop>();
    m_loop->owner = this;
    m_loop->mainloop = pa_threaded_mainloop_new();
    if (!m_loop->mainloop)
        return;
    // Named, so that its cost can be told apart from the window's.
    pa_threaded_mainloop_set_name(m_loop->mainloop, "input-watch");
    pa_threaded_mainloop_lock(m_loop->mainloop);
    m_loop->connect();
    pa_threaded_mainloop_unlock(m_loop->mainloop);
    // With no thread to serve it, the connection is taken down here; the null mainloop then makes
    // the destructor return early.
    if (pa_threaded_mainloop_start(m_loop->mainloop) < 0) {
        pa_threaded_mainloop_lock(m_loop->mainloop);
        if (m_loop->retry)
            m_loop->api()->time_free(m_loop->retry);
        m_loop->retry = nullptr;
        m_loop->disconnect();
        pa_threaded_mainloop_unlock(m_loop->mainloop);
        pa_threaded_mainloop_free(m_loop->mainloop);
        m_loop->mainloop = nullptr;
    }
}

void SourceWatch::take(const Snapshot &snapshot)
{
    // Compared before m_connected is overwritten. The first connection does not count, so up,
    // down, up gives 1.
    if (snapshot.connected && !m_connected && m_everConnected)
        ++m_reconnections;
    m_everConnected = m_everConnected || snapshot.connected;
    m_connected = snapshot.connected;
    m_now = snapshot;
    // Entries of captures that are gone stay in m_lastSeen, which is what lastInputOf answers
    // from.
    for (auto it = m_now.captures.cbegin(); it != m_now.captures.cend(); ++it)
        m_lastSeen.insert(it.key(), m_now.sources.value(it.value()));
    emit changed();
}

bool SourceWatch::inputOf(pid_t pid, InputSource *input) const
{
    // A capture whose source is not in the snapshot still gives true, with a default InputSource.
    const auto it = m_now.captures.find(pid);
    if (it == m_now.captures.end())
        return false;
    *input = m_now.sources.value(it.value());
    return true;
}

bool SourceWatch::lastInputOf(pid_t pid, InputSource *input) const
{
    const auto it = m_lastSeen.find(pid);
    if (it == m_lastSeen.end())
        return false;
    *input = it.value();
    return true;
}

bool SourceWatch::defaultInput(InputSource *input) const
{
    const auto it = m_now.sources.find(m_now.defaultSource);
    if (it == m_now.sources.end())
        return false;
    *input = it.value();
    return true;
}

bool SourceWatch::hasSource(const QString &name) const
{
    return m_now.sources.contains(name);
}

} // namespace recording
