/*
 * Drives a fresh loop with chosen due times and pass times, so that order is checked without
 * sleeping. Closures append to a string or vector, which then shows what ran and when. The last
 * test uses a real thread, to see a post end the wait in runUntil.
 */
#include "platform/rt/MainRunLoop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quorvel::rt {
namespace {

using namespace std::chrono_literals;
using Clock = MainRunLoop::Clock;

TEST(MainRunLoop, PassRunsDueWorkByTimeThenOrderAdded) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Clock::duration>> timers;  // added in this order
        Clock::duration passAt;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nothing due", {{"a", 10ms}}, 5ms, ""},
        {"due in time order", {{"b", 20ms}, {"a", 10ms}, {"c", 30ms}}, 25ms, "ab"},
        {"same time keeps insertion order", {{"x", 10ms}, {"y", 10ms}, {"z", 10ms}}, 10ms, "xyz"},
        {"overdue first", {{"late", -5ms}, {"now", 0ms}}, 0ms, "latenow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainRunLoop loop;
        const auto base = Clock::now();
        std::string ran;
        for (const auto& [name, offset] : c.timers) {
            loop.addTimer(base + offset, [&ran, name = name] { ran += name; });
        }
        // In the second case a pass at 25 ms runs a (10 ms) and b (20 ms) and leaves c (30 ms),
        // which gives "ab".
        loop.runOnePass(base + c.passAt);
        EXPECT_EQ(ran, c.expected);
    }
}

TEST(MainRunLoop, WorkAddedDuringAPassWaitsForTheNextOne) {
    MainRunLoop loop;
    std::vector<std::string> ran;
    // Captured by reference below, because the id exists only once the second timer has been
    // added.
    MainRunLoop::TimerId doomed = 0;
    const auto base = Clock::now();
    loop.addTimer(base, [&] {
        ran.push_back("first");
        loop.post([&] { ran.push_back("posted during pass"); });
        EXPECT_TRUE(loop.cancelTimer(doomed));
    });
    doomed = loop.addTimer(base, [&] { ran.push_back("cancelled"); });
    EXPECT_EQ(loop.runOnePass(base), 1u);
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    ASSERT_TRUE(loop.nextTimer().has_value());
    EXPECT_LE(*loop.nextTimer(), Clock::now());
    EXPECT_EQ(loop.runOnePass(), 1u);
    EXPECT_EQ(ran.back(), "posted during pass");
    EXPECT_FALSE(loop.nextTimer().has_value());
    // The id left both maps when it was cancelled, so a second cancel finds nothing.
    EXPECT_FALSE(loop.cancelTimer(doomed));
}

TEST(MainRunLoop, NextTimerIsTheEarliestAndRunUntilWakesForPostsFromOtherThreads) {
    MainRunLoop loop;
    const auto base = Clock::now();
    EXPECT_FALSE(loop.nextTimer().has_value());
    auto late = loop.addTimer(base + 1h, [] {});
    loop.addTimer(base + 2h, [] {});
    EXPECT_EQ(loop.nextTimer(), base + 1h);
    loop.cancelTimer(late);
    EXPECT_EQ(loop.nextTimer(), base + 2h);

    // A plain bool is enough: the posted closure runs inside runUntil, on the same thread that
    // reads the flag.
    bool done = false;
    // The timer due in two hours is still pending, so it is this post that has to wake the loop.
    std::thread poster([&] { loop.post([&] { done = true; }); });
    loop.runUntil([&] { return done; });
    poster.join();
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace quorvel::rt
