/*
 * Runs a C callback once from GLib's default main context after a delay, through a heap record
 * that the timer source owns and frees when it is removed.
 */
#include <glib.h>

#include "desktop/bridge/LinuxGtkBridge.h"

namespace {

struct Deferral {
    void (*callback)(void*);
    void* context;
};

gboolean fireDeferral(gpointer data) {
    auto* deferral = static_cast<Deferral*>(data);
    deferral->callback(deferral->context);
    return G_SOURCE_REMOVE;
}

void freeDeferral(gpointer data) {
    delete static_cast<Deferral*>(data);
}

}  // namespace

extern "C" void quorvel_defer(int32_t milliseconds, void (*callback)(void* context),
                              void* context) {
    if (callback == nullptr) {
        return;
    }
    // Zero and negative delays become 1 ms; cast unclamped, -1 would turn into a wait of weeks.
    guint interval = milliseconds < 1 ? 1u : static_cast<guint>(milliseconds);
    g_timeout_add_full(G_PRIORITY_DEFAULT, interval, fireDeferral, new Deferral{callback, context},
                       freeDeferral);
}
