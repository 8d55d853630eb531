#include <gtest/gtest.h>

#include "linux/scan/LinuxPublishGate.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(LinuxPublishGate, KeepsPublishesApartOnTheSteadyClock) {
    LinuxPublishGate gate;
    auto t0 = LinuxPublishGate::Clock::time_point{} + 1000s;
    EXPECT_EQ(gate.millisecondsUntilNext(t0), 20);
    EXPECT_EQ(gate.lastFire, t0);

    EXPECT_EQ(gate.millisecondsUntilNext(t0 + 30ms), 70);
    EXPECT_EQ(gate.lastFire, t0 + 100ms);

    // Rounded up to a whole millisecond.
    EXPECT_EQ(gate.millisecondsUntilNext(t0 + 100ms + 30ms + 500us), 70);
    EXPECT_EQ(gate.lastFire, t0 + 200ms);

    // A call right after a scheduled publish waits for 0.1 s after it.
    EXPECT_EQ(gate.millisecondsUntilNext(t0 + 150ms), 150);
    EXPECT_EQ(gate.lastFire, t0 + 300ms);

    EXPECT_EQ(gate.millisecondsUntilNext(t0 + 450ms), 20);
    EXPECT_EQ(gate.lastFire, t0 + 450ms);
    EXPECT_GE(LinuxPublishGate{}.millisecondsUntilNext(), 20);
}

}  // namespace
}  // namespace quorvel
