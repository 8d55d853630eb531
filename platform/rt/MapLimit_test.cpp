/*
 * Checks how many bodies mapLimit runs at once, that results keep the order of the items, and that
 * bodies run as children of the calling task. The first test makes bodies wait for each other
 * under one mutex, so the peak and a reversed finishing order are forced rather than left to
 * timing. The others cover an empty input and cancellation by one of the bodies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rt/MapLimit.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel {
namespace {

std::vector<int> range(int count) {
    std::vector<int> items;
    for (int i = 0; i < count; ++i) {
        items.push_back(i);
    }
    return items;
}

TEST(MapLimit, BoundsConcurrencyAndKeepsItemOrder) {
    struct Case {
        int items;
        int limit;
        // The smaller of the item count and the limit, with limits below 1 counting as 1: 3 items
        // at limit 16 give 3, 5 items at limit -3 give 1.
        int peak;
    } cases[] = {{20, 8, 8}, {20, 0, 1}, {5, -3, 1}, {3, 16, 3}, {20, 1, 1}};
    for (const auto& c : cases) {
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        int peak = 0;
        bool firstAllIn = false;
        int firstDone = 0;
        auto results = mapLimit(range(c.items), c.limit, [&](int i) {
            std::unique_lock lock(mutex);
            peak = std::max(peak, ++running);
            // Stays set once reached, because running falls again as soon as an item finishes.
            firstAllIn = firstAllIn || running == c.peak;
            changed.notify_all();
            if (i < c.peak) {
                // The first items are all in at once, however the threads are
                // scheduled, and then finish last one first. A wait that times
                // out shows in the peak or the results.
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return firstAllIn; });
                // With a peak of 8, item 7 waits for a count of 0 and leaves first, item 6 waits
                // for 1, and item 0 leaves last at 7.
                changed.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return firstDone == c.peak - 1 - i; });
                ++firstDone;
            }
            --running;
            changed.notify_all();
            return i * 10;
        });
        ASSERT_EQ(results.size(), static_cast<std::size_t>(c.items));
        for (int i = 0; i < c.items; ++i) {
            EXPECT_EQ(results[i], i * 10);
        }
        EXPECT_EQ(peak, c.peak) << c.items << " items, limit " << c.limit;
        EXPECT_EQ(firstDone, c.peak) << c.items << " items, limit " << c.limit;
    }
}

TEST(MapLimit, NoItemsRunsNothing) {
    int calls = 0;
    auto results = mapLimit(std::vector<int>{}, 8, [&](int) { return ++calls; });
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(calls, 0);
}

TEST(MapLimit, BodiesRunAsChildTasksOfTheCaller) {
    rt::CancellationToken token;
    rt::TaskScope scope(token);
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> sawCancelled{0};
    std::atomic<int> onCaller{0};
    auto results = mapLimit(range(6), 2, [&](int i) {
        if (i == 1) {
            token.cancel();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sawCancelled += rt::isCancelled();
        onCaller += std::this_thread::get_id() == caller;
        return i;
    });
    // Every item is still handed to the body, which sees the cancellation.
    EXPECT_EQ(results, range(6));
    // Item 0 may make its check before item 1 cancels, so five of the six are required.
    EXPECT_GE(sawCancelled.load(), 5);
    // The caller only spawns and joins; even its share of the work goes to the children.
    EXPECT_EQ(onCaller.load(), 0);
}

}  // namespace
}  // namespace quorvel
