#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvel {

// Paces progressive publishing: publishes at least 0.1 s apart, and never a
// wait shorter than 20 ms, so the GTK loop stays responsive between batches.
// Measured on the steady clock, so a wall-clock step never makes a pause
// negative or long. A value owned and changed by one thread.
struct LinuxPublishGate {
    using Clock = std::chrono::steady_clock;

    // When the latest publish was scheduled to happen; none before the first.
    std::optional<Clock::time_point> lastFire;

    // The wait in whole milliseconds (rounded up, at least 20) before the next
    // publish, which it schedules: 0.1 s after the previous one, or now.
    std::int64_t millisecondsUntilNext(Clock::time_point now);
    std::int64_t millisecondsUntilNext() { return millisecondsUntilNext(Clock::now()); }
};

}  // namespace quorvel
