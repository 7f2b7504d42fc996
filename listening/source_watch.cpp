#include "listening/source_watch.h"

#include <QPointer>

#include <map>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

namespace recording {

namespace {

// How long after losing the server the watcher asks for it again. Each try
// is one failed connect() on a socket: nothing, even for hours.
const pa_usec_t kRetryUsec = 2 * PA_USEC_PER_SEC;

} // namespace

// Everything here but the constructor and the destructor runs in the
// main loop's own thread, called back by libpulse; the destructor takes the
// loop's lock before it touches anything.
struct SourceWatch::Loop {
    QPointer<SourceWatch> owner;
    pa_threaded_mainloop *mainloop = nullptr;
    pa_context *context = nullptr;
    pa_time_event *retry = nullptr;
    // What the owner was last told, so that a server that stays away is
    // reported once, not at every retry.
    enum class Told { Nothing, Connected, Lost } told = Told::Nothing;
    // Lists still awaited after a connect; nothing is handed over before
    // they are all in, so a half-listed server never reads as "the
    // capture's stream is gone".
    int listsPending = 0;
    // Look-ups asked for by events and not yet answered. What changed is
    // handed over only when none is left: a source that goes away takes
    // its captures to another source first, and the news of the removal
    // must not go out while the captures' new source is still being asked
    // for, or they would seem to record from nothing for a moment.
    int lookups = 0;

    struct Output {
        uint32_t source = PA_INVALID_INDEX;
        pid_t pid = 0;
    };
    std::map<uint32_t, InputSource> sources;
    std::map<uint32_t, Output> outputs;
    QString defaultSource;

    pa_mainloop_api *api() { return pa_threaded_mainloop_get_api(mainloop); }

    void connect()
    {
        context = pa_context_new(api(), "vorarezididez");
        if (!context) {
            scheduleRetry();
            return;
        }
        pa_context_set_state_callback(context, &Loop::onState, this);
        pa_context_set_subscribe_callback(context, &Loop::onEvent, this);
        // No autospawn: the station watches the server, it does not start one.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            lose();
    }

    void disconnect()
    {
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // The server is gone or never answered: forget what it said, tell the
    // owner, and try again a little later.
    void lose()
    {
        sources.clear();
        outputs.clear();
        defaultSource.clear();
        listsPending = 0;
        lookups = 0;
        if (told != Told::Lost)
            handOver(false);
        scheduleRetry();
    }

    void scheduleRetry()
    {
        if (retry)
            return;
        timeval when;
        pa_timeval_add(pa_gettimeofday(&when), kRetryUsec);
        retry = api()->time_new(api(), &when, &Loop::onRetry, this);
    }

    static void onRetry(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *self)
    {
        Loop *loop = static_cast<Loop *>(self);
        api->time_free(event);
        loop->retry = nullptr;
        // The failed context is released here, outside its own callbacks.
        loop->disconnect();
        loop->connect();
    }

    static void onState(pa_context *context, void *self)
    {
        Loop *loop = static_cast<Loop *>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            pa_context_subscribe(context,
                                 pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE |
                                                        PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                                        PA_SUBSCRIPTION_MASK_SERVER),
                                 nullptr, nullptr);
            loop->listsPending = 3;
            loop->run(pa_context_get_server_info(context, &Loop::onServerListed, self));
            loop->run(pa_context_get_source_info_list(context, &Loop::onSourceListed, self));
            loop->run(
                pa_context_get_source_output_info_list(context, &Loop::onOutputListed, self));
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            loop->lose();
            break;
        default:
            break;
        }
    }

    void run(pa_operation *operation)
    {
        if (operation)
            pa_operation_unref(operation);
    }

    // One of the first three lists after a connect is complete.
    void listed()
    {
        if (listsPending > 0 && --listsPending == 0)
            handOver(true);
    }

    static void onServerListed(pa_context *, const pa_server_info *info, void *self)
    {
        static_cast<Loop *>(self)->storeServer(info);
        static_cast<Loop *>(self)->listed();
    }
    static void onSourceListed(pa_context *, const pa_source_info *info, int eol, void *self)
    {
        Loop *loop = static_cast<Loop *>(self);
        if (eol == 0)
            loop->storeSource(info);
        else
            loop->listed();
    }
    static void onOutputListed(pa_context *, const pa_source_output_info *info, int eol,
                               void *self)
    {
        Loop *loop = static_cast<Loop *>(self);
        if (eol == 0)
            loop->storeOutput(info);
        else
            loop->listed();
    }

    static void onEvent(pa_context *context, pa_subscription_event_type_t type, uint32_t index,
                        void *self)
    {
        Loop *loop = static_cast<Loop *>(self);
        const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const bool removed =
            (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
        switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            if (removed) {
                loop->sources.erase(index);
                loop->handOverIfListed();
            } else {
                loop->lookUp(pa_context_get_source_info_by_index(context, index,
                                                                 &Loop::onSource, self));
            }
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
            if (removed) {
                loop->outputs.erase(index);
                loop->handOverIfListed();
            } else {
                loop->lookUp(pa_context_get_source_output_info(context, index,
                                                               &Loop::onOutput, self));
            }
            break;
        case PA_SUBSCRIPTION_EVENT_SERVER:
            loop->lookUp(pa_context_get_server_info(context, &Loop::onServer, self));
            break;
        default:
            break;
        }
    }

    void lookUp(pa_operation *operation)
    {
        if (!operation)
            return;
        ++lookups;
        pa_operation_unref(operation);
    }

    // One look-up is answered (or failed).
    void answered()
    {
        if (lookups > 0)
            --lookups;
        if (listsPending == 0 && lookups == 0)
            handOver(true);
    }

    void handOverIfListed()
    {
        if (listsPending == 0 && lookups == 0)
            handOver(true);
    }

    // Answers to the look-ups that events ask for; each hands over what
    // has changed once its answer is complete.
    static void onServer(pa_context *, const pa_server_info *info, void *self)
    {
        Loop *loop = static_cast<Loop *>(self);
        loop->storeServer(info);
        loop->answered();
    }
    static void onSource(pa_context *, const pa_source_info *info, int eol, void *self)
    {
        Loop *loop = static_cast<Loop *>(self);
        // eol < 0: gone again before it could be looked at; its removal
        // event follows.
        if (eol == 0)
            loop->storeSource(info);
        else
            loop->answered();
    }
    static void onOutput(pa_context *, const pa_source_output_info *info, int eol, void *self)
    {
        Loop *loop = static_cast<Loop *>(self);
        if (eol == 0)
            loop->storeOutput(info);
        else
            loop->answered();
    }

    void storeServer(const pa_server_info *info)
    {
        defaultSource = info && info->default_source_name
                            ? QString::fromUtf8(info->default_source_name)
                            : QString();
    }

    void storeSource(const pa_source_info *info)
    {
        InputSource source;
        source.name = QString::fromUtf8(info->name);
        source.description = QString::fromUtf8(info->description ? info->description : info->name);
        source.muted = info->mute != 0;
        source.volumePercent =
            int((quint64(pa_cvolume_max(&info->volume)) * 100 + PA_VOLUME_NORM / 2) /
                PA_VOLUME_NORM);
        source.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        source.unplugged =
            info->active_port && info->active_port->available == PA_PORT_AVAILABLE_NO;
        sources[info->index] = source;
    }

    void storeOutput(const pa_source_output_info *info)
    {
        Output output;
        output.source = info->source;
        // Set by libpulse in the client from getpid(): for arecord the ALSA
        // pulse plugin runs inside arecord, so this is arecord's own id.
        const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        output.pid = pid ? pid_t(QByteArray(pid).toLong()) : 0;
        outputs[info->index] = output;
    }

    void handOver(bool connected)
    {
        told = connected ? Told::Connected : Told::Lost;
        Snapshot snapshot;
        snapshot.connected = connected;
        snapshot.defaultSource = defaultSource;
        for (const auto &source : sources)
            snapshot.sources.insert(source.second.name, source.second);
        for (const auto &output : outputs) {
            const auto source = sources.find(output.second.source);
            if (output.second.pid > 0 && source != sources.end())
                snapshot.captures.insert(output.second.pid, source->second.name);
        }
        // Queued to the owner's thread; dropped if the owner is gone by then.
        SourceWatch *target = owner.data();
        if (target)
            QMetaObject::invokeMethod(
                target, [target, snapshot] { target->take(snapshot); }, Qt::QueuedConnection);
    }
};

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
    if (snapshot.connected && !m_connected && m_everConnected)
        ++m_reconnections;
    m_everConnected = m_everConnected || snapshot.connected;
    m_connected = snapshot.connected;
    m_now = snapshot;
    for (auto it = m_now.captures.cbegin(); it != m_now.captures.cend(); ++it)
        m_lastSeen.insert(it.key(), m_now.sources.value(it.value()));
    emit changed();
}

bool SourceWatch::inputOf(pid_t pid, InputSource *input) const
{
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
