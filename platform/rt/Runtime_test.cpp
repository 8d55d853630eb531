#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/CancellationToken.hpp"
#include "platform/rt/Spawn.hpp"
#include "platform/rt/TaskContext.hpp"
#include "platform/rt/WorkerQueue.hpp"

namespace quorvel::rt {
namespace {

const TaskLocal<std::string> kLabel{"none"};

TEST(CancellationToken, ChildFollowsParentButNotTheOtherWay) {
    CancellationToken parent;
    CancellationToken child = parent.child();
    CancellationToken grandchild = child.child();
    CancellationToken copy = child;

    copy.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_TRUE(grandchild.isCancelled());
    EXPECT_FALSE(parent.isCancelled());

    CancellationToken other = parent.child();
    parent.cancel();
    EXPECT_TRUE(other.isCancelled());
}

TEST(TaskContext, ScopesBindAndRestore) {
    CancellationToken outer = currentToken();
    CancellationToken inner;
    {
        TaskScope scope(inner);
        EXPECT_EQ(currentToken(), inner);
        inner.cancel();
        EXPECT_TRUE(isCancelled());
        kLabel.withValue("bound", [] { EXPECT_EQ(kLabel.get(), "bound"); });
        EXPECT_EQ(kLabel.get(), "none");
    }
    EXPECT_EQ(currentToken(), outer);
    EXPECT_FALSE(isCancelled());
}

TEST(Spawn, ChildInheritsContextAndReturnsOrRethrows) {
    CancellationToken root;
    TaskScope scope(root);
    kLabel.withValue("parent", [&] {
        auto handle = spawn([] {
            // A grandchild sees the same bindings.
            return spawn([] { return kLabel.get(); }).join() + "/" + kLabel.get();
        });
        EXPECT_EQ(handle.join(), "parent/parent");
    });

    auto failing = spawn([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(failing.join(), std::runtime_error);

    // Cancelling the parent reaches a running child; cancelling a child does
    // not reach the parent.
    std::atomic<bool> started{false};
    auto waiter = spawn([&] {
        started = true;
        while (!isCancelled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    });
    while (!started) {
        std::this_thread::yield();
    }
    auto sibling = spawn([] { return isCancelled(); });
    sibling.cancel();
    sibling.join();
    EXPECT_FALSE(root.isCancelled());
    root.cancel();
    EXPECT_TRUE(waiter.join());
}

TEST(WorkerQueue, RunsJobsWithTheCallersContext) {
    WorkerQueue queue(2);
    CancellationToken token;
    TaskScope scope(token);
    EXPECT_EQ(queue.run([] { return 41 + 1; }), 42);
    EXPECT_THROW(queue.run([]() -> int { throw std::logic_error("bad"); }), std::logic_error);

    token.cancel();
    auto seen = kLabel.withValue("caller", [&] {
        return queue.run(
            [&] { return std::make_pair(kLabel.get(), isCancelled() && queue.isWorkerThread()); });
    });
    EXPECT_EQ(seen.first, "caller");
    EXPECT_TRUE(seen.second);

    // A job that (wrongly) runs another job does not deadlock the pool.
    WorkerQueue single(1);
    EXPECT_EQ(single.run([&] { return single.run([] { return 7; }); }), 7);
}

TEST(WorkerQueue, RunsCallersInParallelUpToItsSize) {
    WorkerQueue queue(3);
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::vector<JoinHandle<void>> callers;
    for (int i = 0; i < 6; ++i) {
        callers.push_back(spawn([&] {
            queue.run([&] {
                int now = ++running;
                int seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                --running;
            });
        }));
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(peak.load(), 3);
    EXPECT_GE(WorkerQueue::global().threadCount(), 4u);
}

}  // namespace
}  // namespace quorvel::rt
