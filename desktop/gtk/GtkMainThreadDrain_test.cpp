/*
 * Drives the default GLib main context by hand from the test thread, so each turn can be checked
 * against what the drain has run. The drain is one shared object, so tests compare source counts
 * with a value read beforehand, and the queue tests run it empty before they end. The last test
 * checks the backend's pacing delay, which needs no main loop.
 */
#include "desktop/gtk/GtkMainThreadDrain.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop/gtk/GtkBackend.hpp"

namespace quorvel::gtk {
namespace {

using namespace std::chrono_literals;

// One turn of the default main context, dispatching what is ready now.
void turn() {
    g_main_context_iteration(nullptr, FALSE);
}

// Earlier tests in the same process can leave sources of a higher priority
// than the drain's idle one; a turn would dispatch those first.
void settle() {
    // The bound keeps a source that is always ready from looping here forever.
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) {
        turn();
    }
}

TEST(GtkMainThreadDrain, OneClosurePerIdleCallbackInOrder) {
    settle();
    auto& drain = GtkMainThreadDrain::shared();
    std::vector<std::string> ran;
    const auto sourcesBefore = drain.idleSourcesAdded();
    drain.enqueue([&] { ran.push_back("a"); });
    drain.enqueue([&] { ran.push_back("b"); });
    drain.enqueue([&] { ran.push_back("c"); });
    EXPECT_TRUE(drain.armed());
    EXPECT_EQ(drain.idleSourcesAdded(), sourcesBefore + 1);  // one pending source for all three

    const std::vector<std::vector<std::string>> afterEachTurn = {
        {"a"}, {"a", "b"}, {"a", "b", "c"}};
    for (const auto& expected : afterEachTurn) {
        turn();
        EXPECT_EQ(ran, expected);
    }
    EXPECT_FALSE(drain.armed());
    // One source came from the first enqueue, and one each after "a" and "b" because the queue
    // still held work; after "c" it was empty, so none was added.
    EXPECT_EQ(drain.idleSourcesAdded(), sourcesBefore + 3);
}

TEST(GtkMainThreadDrain, PostsFromOtherThreadsJoinThePendingSource) {
    auto& drain = GtkMainThreadDrain::shared();
    std::vector<int> ran;
    drain.enqueue([&] { ran.push_back(0); });
    const auto sources = drain.idleSourcesAdded();
    std::vector<std::thread> posters;
    for (int i = 1; i <= 4; ++i) {
        // The posters only enqueue. The closures that touch ran execute later on the test thread,
        // so the vector needs no lock.
        posters.emplace_back([&drain, &ran, i] { drain.enqueue([&ran, i] { ran.push_back(i); }); });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    // No turn has run since the first enqueue, so the drain stayed armed and all four posts were
    // only appended.
    EXPECT_EQ(drain.idleSourcesAdded(), sources);  // no second idle source
    while (drain.armed()) {
        turn();
    }
    ASSERT_EQ(ran.size(), 5u);
    // Only the first place is certain, since the four threads may enqueue in any order.
    EXPECT_EQ(ran.front(), 0);
}

TEST(GtkMainThreadDrain, WorkQueuedByAClosureWaitsForTheNextCallback) {
    auto& drain = GtkMainThreadDrain::shared();
    std::vector<std::string> ran;
    drain.enqueue([&] {
        ran.push_back("outer");
        drain.enqueue([&] { ran.push_back("inner"); });
    });
    turn();
    // The inner closure was queued while the drain was armed, so it waits for the source that
    // fireOne adds after the outer one returns.
    EXPECT_EQ(ran, std::vector<std::string>{"outer"});
    turn();
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_FALSE(drain.armed());
}

TEST(GtkMainThreadDrain, DelayedActionRunsOnceAfterItsDelay) {
    int ran = 0;
    const auto began = std::chrono::steady_clock::now();
    GtkMainThreadDrain::shared().postAfter(30ms, [&] { ++ran; });
    while (ran == 0) {
        // TRUE blocks until a source is ready, so the wait does not spin.
        g_main_context_iteration(nullptr, TRUE);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - began, 30ms);
    EXPECT_FALSE(g_main_context_pending(nullptr));
    EXPECT_EQ(ran, 1);
}

TEST(GtkBackend, PacingDelay) {
    const auto now = std::chrono::steady_clock::now();
    struct Case {
        const char* name;
        std::optional<std::chrono::steady_clock::time_point> next;
        int delay;
    };
    // The expected delay is the time left, capped at 50 ms, rounded down to whole milliseconds
    // (7.9 gives 7) and never below 0. With no timer it is the full 50.
    const std::vector<Case> cases = {
        {"no timer", std::nullopt, 50},
        {"due in 120 ms", now + 120ms, 50},
        {"due in 50 ms", now + 50ms, 50},
        {"due in 7.9 ms", now + 7900us, 7},
        {"due now", now, 0},
        {"overdue", now - 5ms, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GtkBackend::pacingDelayMilliseconds(c.next, now), c.delay);
    }
}

}  // namespace
}  // namespace quorvel::gtk
