#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "platform/rt/Executor.hpp"

namespace quorvel::rt {

// The main thread's run loop outside GTK: one-shot timers and posted closures.
// A posted closure is a timer due at the moment it was posted, so both run in
// one order: by due time, then by the order they were added. Adding and
// cancelling are safe from any thread; passes run on the caller's thread.
class MainRunLoop : public Executor {
public:
    using Clock = std::chrono::steady_clock;
    using TimerId = std::uint64_t;

    MainRunLoop() = default;
    MainRunLoop(const MainRunLoop&) = delete;
    MainRunLoop& operator=(const MainRunLoop&) = delete;

    // The loop of the process's main thread.
    static MainRunLoop& main();

    void post(std::function<void()> work) override;
    void postAfter(Clock::duration delay, std::function<void()> work) override;
    TimerId addTimer(Clock::time_point due, std::function<void()> work);
    // False when the timer has run already or never existed.
    bool cancelTimer(TimerId timer);

    // Runs, in order, every timer due at `now` that existed when the pass
    // began; work added during the pass waits for the next pass. Returns how
    // many ran.
    std::size_t runOnePass(Clock::time_point now = Clock::now());

    // Due time of the earliest pending timer (posted closures included).
    std::optional<Clock::time_point> nextTimer() const;

    // Runs passes until `done` holds, waiting between them for the next timer
    // or for new work.
    void runUntil(const std::function<bool()>& done);

private:
    struct Key {
        Clock::time_point due;
        std::uint64_t sequence;
        bool operator<(const Key& other) const {
            return due != other.due ? due < other.due : sequence < other.sequence;
        }
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, std::function<void()>> timers_;
    std::map<TimerId, Key> keys_;
    std::uint64_t nextSequence_ = 1;
};

}  // namespace quorvel::rt
