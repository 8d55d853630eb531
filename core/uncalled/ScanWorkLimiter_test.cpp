/*
 * Drives the limiter from real threads and records what runs when. The first test measures the
 * highest overlap for limits below one. The second holds each operation at a gate, so the test
 * decides which one finishes and can check who starts next, and then checks that an exception does
 * not lose a permit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/uncalled/ScanWorkLimiter.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(ScanWorkLimiter, LimitsBelowOneRunOneAtATime) {
    // Both values are raised to 1 by the constructor.
    for (std::int64_t limit : {0, -5}) {
        ScanWorkLimiter limiter(limit);
        std::atomic<int> running{0}, most{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                int value = limiter.run([&] {
                    int now = ++running;
                    most = std::max(most.load(), now);
                    // Holding the permit for a while gives the other threads time to overlap if
                    // the limit failed.
                    std::this_thread::sleep_for(20ms);
                    --running;
                    return 7;
                });
                EXPECT_EQ(value, 7);
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_EQ(most.load(), 1) << limit;
    }
}

TEST(ScanWorkLimiter, PermitsPassToWaitersInArrivalOrder) {
    ScanWorkLimiter limiter(2);
    std::mutex mutex;
    std::vector<int> started;
    // One gate per operation: it keeps its permit until the test opens its own gate.
    std::promise<void> gates[5];
    std::shared_future<void> open[5];
    for (int i = 0; i < 5; ++i) {
        open[i] = gates[i].get_future().share();
    }
    auto startedSoFar = [&] {
        std::lock_guard lock(mutex);
        return started;
    };
    // Polls: the limiter has no event for "a caller is now queued".
    auto waitUntil = [](auto condition) {
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        // Checked once more, so running out of time gives false instead of hanging the test.
        return condition();
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 5; ++i) {
        threads.emplace_back([&, i] {
            limiter.run([&] {
                {
                    // Operations run outside the limiter's own lock, so the shared list needs this
                    // one.
                    std::lock_guard lock(mutex);
                    started.push_back(i);
                }
                open[i].wait();
                return 0;
            });
        });
        // Arrival order: each one runs or is queued before the next arrives.
        EXPECT_TRUE(waitUntil(
            [&] { return startedSoFar().size() + limiter.waiting() == std::size_t(i) + 1; }));
    }
    // The two permits went to 0 and 1, while 2, 3 and 4 wait in the queue.
    EXPECT_EQ(startedSoFar(), (std::vector<int>{0, 1}));
    gates[1].set_value();  // either of the first two frees the third
    EXPECT_TRUE(waitUntil([&] { return startedSoFar().size() == 3; }));
    EXPECT_EQ(startedSoFar(), (std::vector<int>{0, 1, 2}));
    // Now 2 and 3 hold the permits and only 4 still waits.
    gates[0].set_value();
    EXPECT_TRUE(waitUntil([&] { return startedSoFar().size() == 4; }));
    EXPECT_EQ(startedSoFar(), (std::vector<int>{0, 1, 2, 3}));
    // The order of these three no longer matters, since 4 is the only one left to start.
    gates[2].set_value();
    gates[3].set_value();
    gates[4].set_value();
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(startedSoFar(), (std::vector<int>{0, 1, 2, 3, 4}));

    // A throwing operation still gives its permit on.
    ScanWorkLimiter single(1);
    EXPECT_THROW(single.run([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    // With a single permit, this call would block forever if the throw had kept it.
    EXPECT_EQ(single.run([] { return 3; }), 3);
}

}  // namespace
}  // namespace quorvel
