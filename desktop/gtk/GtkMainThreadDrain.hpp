#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/rt/Executor.hpp"

namespace quorvel::gtk {

// The process-wide queue of work for the GTK main thread. One closure runs per
// GLib idle callback (default idle priority), so input, layout and redraw run
// between two queued closures; a closure queued while another runs waits for
// the next callback. At most one idle source is pending at a time.
class GtkMainThreadDrain : public rt::Executor {
public:
    static GtkMainThreadDrain& shared();

    // Any thread.
    void enqueue(std::function<void()> work);

    // rt::Executor: post is enqueue; postAfter is a one-shot GLib timeout at
    // default priority that runs the closure itself.
    void post(std::function<void()> work) override { enqueue(std::move(work)); }
    void postAfter(std::chrono::steady_clock::duration delay, std::function<void()> work) override;

    // For tests: whether an idle callback is pending or running, and how many
    // idle sources were added so far.
    bool armed() const;
    std::uint64_t idleSourcesAdded() const;

private:
    GtkMainThreadDrain() = default;
    static int fire(void* data);
    void fireOne();
    void addIdleSource();

    mutable std::mutex lock_;
    std::deque<std::function<void()>> queue_;
    bool armed_ = false;
    std::uint64_t idleSourcesAdded_ = 0;
};

// Runs `action` once on the main thread after at least `milliseconds`
// (a one-shot GLib timeout at default priority owning the closure).
void runInMainThreadAfter(unsigned milliseconds, std::function<void()> action);

}  // namespace quorvel::gtk
