/*
 * Keeps a local copy of the sound server's sources, recording streams and default source, and
 * passes a complete snapshot of it to the owner. A ready connection subscribes to changes and asks
 * for three lists, whose answers fill the maps. After that, each event erases an entry or asks for
 * a fresh one. Two counters, for lists and for look-ups, hold a snapshot back while answers are
 * due. A lost connection empties the copy and arms a timer, which releases the old context and
 * connects again.
 */
#include "listening/source_watch_loop.h"

#include <pulse/subscribe.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

namespace recording {

namespace {

// How long after losing the server the watcher asks for it again. Each try
// is one failed connect() on a socket: nothing, even for hours.
const pa_usec_t kRetryUsec = 2 * PA_USEC_PER_SEC;

} // namespace

// Overwrites `context`, so an earlier one must already be released, as onRetry() does through
// disconnect().
void SourceWatch::Loop::connect()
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

void SourceWatch::Loop::disconnect()
{
    if (!context)
        return;
    // The callbacks go first: disconnecting moves the context to its terminated state, and
    // onState() would answer that with lose() and a new retry.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

// A second call for the same failure does no harm: `told` is already Lost and the timer already
// pending. The context itself stays until onRetry().
void SourceWatch::Loop::lose()
{
    // Emptied before handOver(), which builds its snapshot from these members.
    sources.clear();
    outputs.clear();
    defaultSource.clear();
    listsPending = 0;
    lookups = 0;
    if (told != Told::Lost)
        handOver(false);
    scheduleRetry();
}

void SourceWatch::Loop::scheduleRetry()
{
    // A non-null `retry` means a timer is pending; another would overwrite the only pointer to it.
    if (retry)
        return;
    timeval when;
    // The timer takes an absolute time: armed at 10.5 s, it fires at 12.5 s.
    pa_timeval_add(pa_gettimeofday(&when), kRetryUsec);
    retry = api()->time_new(api(), &when, &Loop::onRetry, this);
}

void SourceWatch::Loop::onRetry(pa_mainloop_api *api, pa_time_event *event, const timeval *,
                                void *self)
{
    Loop *loop = static_cast<Loop *>(self);
    api->time_free(event);
    // Cleared before connect(), or scheduleRetry() would take the spent timer for a pending one
    // and a failed attempt would be the last.
    loop->retry = nullptr;
    // The failed context is released here, outside its own callbacks.
    loop->disconnect();
    loop->connect();
}

void SourceWatch::Loop::onState(pa_context *context, void *self)
{
    Loop *loop = static_cast<Loop *>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        // Subscribed before the lists are asked for, so that a change made during the listing
        // still brings an event.
        pa_context_subscribe(context,
                             pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE |
                                                    PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                                    PA_SUBSCRIPTION_MASK_SERVER),
                             nullptr, nullptr);
        // One for each of the three requests below; listed() counts them down.
        loop->listsPending = 3;
        loop->run(pa_context_get_server_info(context, &Loop::onServerListed, self));
        loop->run(pa_context_get_source_info_list(context, &Loop::onSourceListed, self));
        loop->run(pa_context_get_source_output_info_list(context, &Loop::onOutputListed, self));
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

void SourceWatch::Loop::run(pa_operation *operation)
{
    // Gives up only this reference; the request goes on and its callback still comes.
    if (operation)
        pa_operation_unref(operation);
}

void SourceWatch::Loop::listed()
{
    if (listsPending > 0 && --listsPending == 0)
        handOver(true);
}

void SourceWatch::Loop::onServerListed(pa_context *, const pa_server_info *info, void *self)
{
    static_cast<Loop *>(self)->storeServer(info);
    static_cast<Loop *>(self)->listed();
}

void SourceWatch::Loop::onSourceListed(pa_context *, const pa_source_info *info, int eol,
                                       void *self)
{
    Loop *loop = static_cast<Loop *>(self);
    // One call comes per entry with eol 0, then a last one. A negative eol, a failure, also ends
    // the list, so it can't hold up the first snapshot.
    if (eol == 0)
        loop->storeSource(info);
    else
        loop->listed();
}

void SourceWatch::Loop::onOutputListed(pa_context *, const pa_source_output_info *info, int eol,
                                       void *self)
{
    Loop *loop = static_cast<Loop *>(self);
    if (eol == 0)
        loop->storeOutput(info);
    else
        loop->listed();
}

void SourceWatch::Loop::onEvent(pa_context *context, pa_subscription_event_type_t type,
                                uint32_t index, void *self)
{
    Loop *loop = static_cast<Loop *>(self);
    // `type` packs two values: 0x21 is facility 1, a source, with kind 0x20, removed.
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SOURCE:
        // A removed entry can't be asked for, so it is erased at once. New and changed ones share
        // one path, since storing by index adds or replaces.
        if (removed) {
            loop->sources.erase(index);
            loop->handOverIfListed();
        } else {
            loop->lookUp(
                pa_context_get_source_info_by_index(context, index, &Loop::onSource, self));
        }
        break;
    case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
        if (removed) {
            loop->outputs.erase(index);
            loop->handOverIfListed();
        } else {
            loop->lookUp(pa_context_get_source_output_info(context, index, &Loop::onOutput, self));
        }
        break;
    case PA_SUBSCRIPTION_EVENT_SERVER:
        loop->lookUp(pa_context_get_server_info(context, &Loop::onServer, self));
        break;
    default:
        break;
    }
}

void SourceWatch::Loop::lookUp(pa_operation *operation)
{
    // No operation means no callback: counting it would leave `lookups` above zero and block later
    // snapshots.
    if (!operation)
        return;
    ++lookups;
    pa_operation_unref(operation);
}

void SourceWatch::Loop::answered()
{
    if (lookups > 0)
        --lookups;
    if (listsPending == 0 && lookups == 0)
        handOver(true);
}

void SourceWatch::Loop::handOverIfListed()
{
    // With a look-up still open the removal stays unreported for now; the last answered() sends
    // both together.
    if (listsPending == 0 && lookups == 0)
        handOver(true);
}

void SourceWatch::Loop::onServer(pa_context *, const pa_server_info *info, void *self)
{
    Loop *loop = static_cast<Loop *>(self);
    loop->storeServer(info);
    loop->answered();
}

void SourceWatch::Loop::onSource(pa_context *, const pa_source_info *info, int eol, void *self)
{
    Loop *loop = static_cast<Loop *>(self);
    // eol < 0: gone again before it could be looked at; its removal
    // event follows.
    if (eol == 0)
        loop->storeSource(info);
    else
        loop->answered();
}

void SourceWatch::Loop::onOutput(pa_context *, const pa_source_output_info *info, int eol,
                                 void *self)
{
    Loop *loop = static_cast<Loop *>(self);
    if (eol == 0)
        loop->storeOutput(info);
    else
        loop->answered();
}

void SourceWatch::Loop::storeServer(const pa_server_info *info)
{
    // A failed request gives a null `info`, which clears the default source just as a server
    // without one does.
    defaultSource = info && info->default_source_name ? QString::fromUtf8(info->default_source_name)
                                                      : QString();
}

void SourceWatch::Loop::storeSource(const pa_source_info *info)
{
    InputSource source;
    source.name = QString::fromUtf8(info->name);
    source.description = QString::fromUtf8(info->description ? info->description : info->name);
    source.muted = info->mute != 0;
    // Rounded to the nearest percent from the loudest channel: with a norm of 65536, 45875 gives
    // 70, where plain division would give 69. The 64-bit product keeps large volumes from
    // overflowing.
    source.volumePercent =
        int((quint64(pa_cvolume_max(&info->volume)) * 100 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
    source.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    // Only a port reported as unavailable counts; no active port, or one of unknown state, does
    // not.
    source.unplugged = info->active_port && info->active_port->available == PA_PORT_AVAILABLE_NO;
    sources[info->index] = source;
}

void SourceWatch::Loop::storeOutput(const pa_source_output_info *info)
{
    Output output;
    output.source = info->source;
    // Set by libpulse in the client from getpid(): for arecord the ALSA
    // pulse plugin runs inside arecord, so this is arecord's own id.
    const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    // A missing or non-numeric id becomes 0, which handOver() leaves out.
    output.pid = pid ? pid_t(QByteArray(pid).toLong()) : 0;
    outputs[info->index] = output;
}

void SourceWatch::Loop::handOver(bool connected)
{
    told = connected ? Told::Connected : Told::Lost;
    Snapshot snapshot;
    snapshot.connected = connected;
    snapshot.defaultSource = defaultSource;
    for (const auto &source : sources)
        snapshot.sources.insert(source.second.name, source.second);
    // Joins each stream to its source by index: pid 812 on source 3 becomes 812 with source 3's
    // name. A stream whose source isn't stored is skipped.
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

} // namespace recording
