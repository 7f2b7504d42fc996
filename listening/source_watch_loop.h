#pragma once

#include "listening/source_watch.h"

#include <QPointer>

#include <map>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>

namespace recording {

// The server's side of a SourceWatch: the libpulse connection, what the
// server has said, and the hand-over of each change to the owner.
//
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

    void connect();
    void disconnect();
    // The server is gone or never answered: forget what it said, tell the
    // owner, and try again a little later.
    void lose();
    void scheduleRetry();
    static void onRetry(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *self);
    static void onState(pa_context *context, void *self);
    void run(pa_operation *operation);

    // One of the first three lists after a connect is complete.
    void listed();
    static void onServerListed(pa_context *, const pa_server_info *info, void *self);
    static void onSourceListed(pa_context *, const pa_source_info *info, int eol, void *self);
    static void onOutputListed(pa_context *, const pa_source_output_info *info, int eol,
                               void *self);

    static void onEvent(pa_context *context, pa_subscription_event_type_t type, uint32_t index,
                        void *self);
    void lookUp(pa_operation *operation);
    // One look-up is answered (or failed).
    void answered();
    void handOverIfListed();

    // Answers to the look-ups that events ask for; each hands over what
    // has changed once its answer is complete.
    static void onServer(pa_context *, const pa_server_info *info, void *self);
    static void onSource(pa_context *, const pa_source_info *info, int eol, void *self);
    static void onOutput(pa_context *, const pa_source_output_info *info, int eol, void *self);

    void storeServer(const pa_server_info *info);
    void storeSource(const pa_source_info *info);
    void storeOutput(const pa_source_output_info *info);
    void handOver(bool connected);
};

} // namespace recording
