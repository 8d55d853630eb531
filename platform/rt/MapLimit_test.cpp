#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rt/MapLimit.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel {
namespace {

// Counts the bodies running at once.
struct Gauge {
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    void enter() {
        int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    void leave() { --running; }
};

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
        int peak;
    } cases[] = {{20, 8, 8}, {20, 0, 1}, {5, -3, 1}, {3, 16, 3}, {20, 1, 1}};
    for (const auto& c : cases) {
        Gauge gauge;
        // Later items finish first.
        auto results = mapLimit(range(c.items), c.limit, [&](int i) {
            gauge.enter();
            std::this_thread::sleep_for(std::chrono::milliseconds(4 * (c.items - i)));
            gauge.leave();
            return i * 10;
        });
        ASSERT_EQ(results.size(), static_cast<std::size_t>(c.items));
        for (int i = 0; i < c.items; ++i) {
            EXPECT_EQ(results[i], i * 10);
        }
        EXPECT_EQ(gauge.peak.load(), c.peak) << c.items << " items, limit " << c.limit;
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
    EXPECT_GE(sawCancelled.load(), 5);
    EXPECT_EQ(onCaller.load(), 0);
}

}  // namespace
}  // namespace quorvel
