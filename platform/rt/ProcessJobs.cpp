/*
 * Counts the jobs running in the process by kind and keeps two flags that tell them to stop or
 * that the process is ending. Job objects raise a count when built and lower it when destroyed,
 * and the two waits sleep until the counts they care about reach zero. The flags are separate
 * atomics because a signal handler sets them and may not take the mutex. Setting them wakes
 * neither wait, so running jobs have to poll.
 */
#include "platform/rt/ProcessJobs.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace quorvel::rt {

namespace {

// Never destroyed: a job thread may still end after the exit handlers ran.
struct Counts {
    std::mutex mutex;
    std::condition_variable done;
    int ordinary = 0;
    int lasting = 0;
    int skippable = 0;
    std::function<void(bool)> listener;
};

Counts& counts() {
    static Counts& shared = *new Counts;
    return shared;
}

// Lock-free, so that a signal handler may set them.
std::atomic<bool> stopFlag{false};
std::atomic<bool> endingFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

// The listener hears only the step from 0 to 1 lasting jobs, and in the destructor the step back
// to 0. It runs with the mutex held, so it must not create or destroy a Job or call a function
// here that locks.
ProcessJobs::Job::Job(Kind kind) : kind_(kind) {
    Counts& c = counts();
    std::lock_guard lock(c.mutex);
    if (kind_ == Kind::ordinary) {
        ++c.ordinary;
    } else if (kind_ == Kind::skippable) {
        ++c.skippable;
    } else if (++c.lasting == 1 && c.listener) {
        c.listener(true);
    }
}

ProcessJobs::Job::~Job() {
    Counts& c = counts();
    std::lock_guard lock(c.mutex);
    if (kind_ == Kind::ordinary) {
        --c.ordinary;
    } else if (kind_ == Kind::skippable) {
        --c.skippable;
    } else if (--c.lasting == 0 && c.listener) {
        c.listener(false);
    }
    // A skippable job that ends while an ordinary one runs wakes nobody, since neither wait could
    // finish yet.
    if (c.ordinary == 0 && c.lasting == 0) {
        c.done.notify_all();  // for either wait
    }
}

bool ProcessJobs::waitForAll(std::chrono::milliseconds limit) {
    Counts& c = counts();
    std::unique_lock lock(c.mutex);
    return c.done.wait_for(lock, limit,
                           [&c] { return c.ordinary == 0 && c.lasting == 0 && c.skippable == 0; });
}

bool ProcessJobs::waitForRequired(std::chrono::milliseconds limit) {
    Counts& c = counts();
    std::unique_lock lock(c.mutex);
    return c.done.wait_for(lock, limit, [&c] { return c.ordinary == 0 && c.lasting == 0; });
}

int ProcessJobs::skippableJobs() {
    Counts& c = counts();
    std::lock_guard lock(c.mutex);
    return c.skippable;
}

int ProcessJobs::lastingJobs() {
    Counts& c = counts();
    std::lock_guard lock(c.mutex);
    return c.lasting;
}

void ProcessJobs::setLastingListener(std::function<void(bool running)> listener) {
    Counts& c = counts();
    std::lock_guard lock(c.mutex);
    // Listeners are called under this mutex, so the old one is no longer running once this
    // returns. The new one is not told of lasting jobs already running.
    c.listener = std::move(listener);
}

void ProcessJobs::requestStop() noexcept {
    stopFlag.store(true);
    endingFlag.store(true);
}

namespace {

std::atomic<void (*)()> alsoOnStop{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);

extern "C" void noteStopSignal(int) {
    // The interrupted code may be about to read errno, which also() could change.
    const int saved = errno;
    ProcessJobs::requestStop();
    if (void (*also)() = alsoOnStop.load()) {
        also();
    }
    errno = saved;
}

}  // namespace

void ProcessJobs::stopOnSignals(void (*also)()) {
    // Stored before the handlers are installed, so the first signal already finds it. It runs
    // inside the handler and must be async-signal-safe.
    alsoOnStop.store(also);
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    // Restartable system calls resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        ::sigaction(signal, &action, nullptr);
    }
}

bool ProcessJobs::stopRequested() noexcept {
    return stopFlag.load();
}

void ProcessJobs::noteEnding() noexcept {
    endingFlag.store(true);
}

bool ProcessJobs::ending() noexcept {
    return endingFlag.load();
}

}  // namespace quorvel::rt
