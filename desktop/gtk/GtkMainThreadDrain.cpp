/*
 * Takes closures from any thread into a locked queue and runs them from idle sources on GLib's
 * default main context. enqueue adds a source only when the drain is not armed; fireOne runs the
 * front closure, then either adds the next source or disarms. Delayed work bypasses the queue and
 * goes to a GLib timeout that owns its closure.
 */
#include "desktop/gtk/GtkMainThreadDrain.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace quorvel::gtk {

namespace {

struct ThreadActionContext {
    std::function<void()> action;
};

gboolean runThreadAction(gpointer data) {
    auto* context = static_cast<ThreadActionContext*>(data);
    context->action();
    return G_SOURCE_REMOVE;
}

// GLib calls this when the timeout source is destroyed, so the context is freed even if the source
// is removed before it fires.
void freeThreadAction(gpointer data) {
    delete static_cast<ThreadActionContext*>(data);
}

}  // namespace

void runInMainThreadAfter(unsigned milliseconds, std::function<void()> action) {
    auto* context = new ThreadActionContext{std::move(action)};
    g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, runThreadAction, context,
                       freeThreadAction);
}

GtkMainThreadDrain& GtkMainThreadDrain::shared() {
    // Never destroyed: idle sources and other threads may still reach it while
    // the process exits.
    static auto* drain = new GtkMainThreadDrain();
    return *drain;
}

void GtkMainThreadDrain::enqueue(std::function<void()> work) {
    std::unique_lock guard(lock_);
    queue_.push_back(std::move(work));
    if (armed_) {
        return;
    }
    armed_ = true;
    // addIdleSource takes lock_ again and std::mutex is not recursive, so it must be released
    // first.
    guard.unlock();
    addIdleSource();
}

void GtkMainThreadDrain::postAfter(std::chrono::steady_clock::duration delay,
                                   std::function<void()> work) {
    // Rounding up keeps the timeout from firing early: 7.2 ms becomes 8. The clamp then turns
    // negative delays into 0 and caps large ones before the narrowing cast.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    ms = std::clamp<decltype(ms)>(ms, 0, G_MAXUINT);
    runInMainThreadAfter(static_cast<unsigned>(ms), std::move(work));
}

void GtkMainThreadDrain::addIdleSource() {
    {
        std::lock_guard guard(lock_);
        ++idleSourcesAdded_;
    }
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, fire, nullptr, nullptr);
}

int GtkMainThreadDrain::fire(void*) {
    shared().fireOne();
    return G_SOURCE_REMOVE;
}

void GtkMainThreadDrain::fireOne() {
    std::function<void()> work;
    {
        std::lock_guard guard(lock_);
        if (!queue_.empty()) {
            work = std::move(queue_.front());
            queue_.pop_front();
        }
    }
    if (work) {
        // Runs without lock_, so the closure may call enqueue; armed_ is still true then, and the
        // new work is only appended.
        work();
        work = nullptr;  // whatever it captured goes before the next turn
    }
    std::unique_lock guard(lock_);
    // The empty check and the disarming share one lock, so a concurrent enqueue either is seen
    // here or finds armed_ false and adds a source itself.
    if (queue_.empty()) {
        armed_ = false;
        return;
    }
    guard.unlock();
    addIdleSource();
}

bool GtkMainThreadDrain::armed() const {
    std::lock_guard guard(lock_);
    return armed_;
}

std::uint64_t GtkMainThreadDrain::idleSourcesAdded() const {
    std::lock_guard guard(lock_);
    return idleSourcesAdded_;
}

}  // namespace quorvel::gtk
