/*
 * Runs closures out of one map ordered by due time and sequence number, with a second map from id
 * to key for cancelling. Adding work takes the mutex and wakes a waiting runUntil, whose passes
 * take closures out one at a time. Closures run with the mutex released, so they may add or cancel
 * timers themselves.
 */
#include "platform/rt/MainRunLoop.hpp"

#include <utility>

namespace quorvel::rt {

MainRunLoop& MainRunLoop::main() {
    static MainRunLoop loop;
    return loop;
}

void MainRunLoop::post(std::function<void()> work) {
    addTimer(Clock::now(), std::move(work));
}

void MainRunLoop::postAfter(Clock::duration delay, std::function<void()> work) {
    addTimer(Clock::now() + delay, std::move(work));
}

MainRunLoop::TimerId MainRunLoop::addTimer(Clock::time_point due, std::function<void()> work) {
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        // One number serves as the id, the tie-breaker between equal due times and the change mark
        // that runUntil watches.
        id = nextSequence_++;
        Key key{due, id};
        timers_.emplace(key, std::move(work));
        keys_.emplace(id, key);
    }
    changed_.notify_all();
    return id;
}

bool MainRunLoop::cancelTimer(TimerId timer) {
    std::function<void()> dropped;  // destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        auto found = keys_.find(timer);
        if (found == keys_.end()) {
            return false;
        }
        auto entry = timers_.find(found->second);
        dropped = std::move(entry->second);
        timers_.erase(entry);
        keys_.erase(found);
    }
    changed_.notify_all();
    return true;
}

std::size_t MainRunLoop::runOnePass(Clock::time_point now) {
    std::uint64_t limit;
    {
        std::lock_guard lock(mutex_);
        // Work added from here on gets a number of at least limit and is passed over, so a closure
        // that keeps posting cannot hold the pass open.
        limit = nextSequence_;
    }
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            // Starts again from the front each time, since the map may have changed while the
            // mutex was free.
            auto entry = timers_.begin();
            while (entry != timers_.end() && entry->first.due <= now &&
                   entry->first.sequence >= limit) {
                ++entry;
            }
            if (entry == timers_.end() || entry->first.due > now) {
                break;
            }
            work = std::move(entry->second);
            keys_.erase(entry->first.sequence);
            timers_.erase(entry);
        }
        work();
        ++ran;
    }
    return ran;
}

std::optional<MainRunLoop::Clock::time_point> MainRunLoop::nextTimer() const {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) {
        return std::nullopt;
    }
    return timers_.begin()->first.due;
}

void MainRunLoop::runUntil(const std::function<bool()>& done) {
    while (!done()) {
        runOnePass();
        if (done()) {
            return;
        }
        std::unique_lock lock(mutex_);
        // Only a new timer moves this number. A change to what done reads does not end the wait by
        // itself, so it should come from a closure run here or be followed by a post.
        std::uint64_t seen = nextSequence_;
        auto changed = [&] { return nextSequence_ != seen; };
        if (timers_.empty()) {
            changed_.wait(lock, changed);
        } else {
            changed_.wait_until(lock, timers_.begin()->first.due, changed);
        }
    }
}

}  // namespace quorvel::rt
