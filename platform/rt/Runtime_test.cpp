#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/rt/CancellationToken.hpp"
#include "platform/rt/Spawn.hpp"
#include "platform/rt/TaskContext.hpp"
#include "platform/rt/WorkerQueue.hpp"
#include "tests/support/Unprivileged.hpp"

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

// Posts two jobs to a queue whose core threads are all busy with the first:
// the first reports that it waits on the disk and waits for the second, at
// most patience. Whether the second ran meanwhile, and how many of the two
// ran on a thread that had run no job before.
struct DiskWaitOutcome {
    bool secondRanAlongside = false;
    int freshThreads = 0;
};
DiskWaitOutcome secondJobWhileFirstWaitsOnDisk(WorkerQueue& queue, std::chrono::seconds patience) {
    static thread_local int jobsRunHere = 0;
    std::promise<void> secondRan;
    std::future<void> seen = secondRan.get_future();
    std::promise<bool> firstSaw;
    std::future<bool> result = firstSaw.get_future();
    std::promise<void> bothQueued;
    std::future<void> queued = bothQueued.get_future();
    std::atomic<int> fresh{0};
    queue.post([&] {
        fresh += jobsRunHere++ == 0;
        // The only core thread is busy here, as a walk sleeping on reads is.
        queued.wait();
        queue.waitingOnDisk();
        firstSaw.set_value(seen.wait_for(patience) == std::future_status::ready);
    });
    queue.post([&] {
        fresh += jobsRunHere++ == 0;
        secondRan.set_value();
    });
    bothQueued.set_value();
    DiskWaitOutcome outcome;
    outcome.secondRanAlongside = result.get();
    seen.wait();
    outcome.freshThreads = fresh.load();
    return outcome;
}

TEST(WorkerQueue, AJobWaitingOnTheDiskLetsQueuedJobsRunOnAnExtraThreadUpToTheBound) {
    {
        WorkerQueue queue(1, 1);
        DiskWaitOutcome outcome = secondJobWhileFirstWaitsOnDisk(queue, std::chrono::seconds(0));
        EXPECT_FALSE(outcome.secondRanAlongside);
        EXPECT_EQ(outcome.freshThreads, 1);
    }
    WorkerQueue queue(1, 2);
    // From the second round on, the extra thread of the first is asked again
    // rather than another started.
    for (int round = 0; round < 3; ++round) {
        DiskWaitOutcome outcome = secondJobWhileFirstWaitsOnDisk(queue, std::chrono::seconds(30));
        EXPECT_TRUE(outcome.secondRanAlongside) << round;
        EXPECT_EQ(outcome.freshThreads, round == 0 ? 2 : 0) << round;
    }
    // The queue goes with its extra thread idle: the thread is joined, so
    // nothing of it runs on once the queue is gone.
}

TEST(WorkerQueue, AnExtraThreadStartsWhileTheProcessHasNoDescriptorLeft) {
    std::string why;
    std::optional<testing::ForkedChild> child = testing::runForked(
        [] { return std::optional<std::string>{}; }, 2,
        [] {
            // What the jobs use runs once first, with no extra thread to start.
            {
                WorkerQueue single(1);
                secondJobWhileFirstWaitsOnDisk(single, std::chrono::seconds(0));
            }
            WorkerQueue queue(1, 2);
            // Every descriptor taken, as when walks have run out of them.
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            std::vector<int> held;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
                held.push_back(fd);
            }
            bool alongside =
                secondJobWhileFirstWaitsOnDisk(queue, std::chrono::seconds(30)).secondRanAlongside;
            for (int fd : held) {
                ::close(fd);
            }
            return std::string(alongside ? "ran alongside" : "waited");
        },
        why);
    ASSERT_TRUE(child) << why;
    EXPECT_TRUE(WIFEXITED(child->waitStatus) && WEXITSTATUS(child->waitStatus) == 0)
        << child->waitStatus << " " << child->output;
    EXPECT_EQ(child->output, "ran alongside");
}

// Threads of this process other than the caller, until every one that
// ended is gone from the process table (its slot counts until then).
void settleThreads() {
    for (int i = 0; i < 2000; ++i) {
        std::size_t tasks = 0;
        if (DIR* dir = ::opendir("/proc/self/task")) {
            while (dirent* entry = ::readdir(dir)) {
                tasks += entry->d_name[0] != '.';
            }
            ::closedir(dir);
        }
        if (tasks <= 1) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool threadStarts() {
    try {
        std::thread([] {}).join();
    } catch (const std::system_error&) {
        return false;
    }
    settleThreads();
    return true;
}

TEST(WorkerQueue, RunsWithTheThreadsThatStartedAndRefusesWithNone) {
    // Threads count against the user's process limit, which binds a user
    // other than root.
    testing::ChildOutcome outcome = testing::runUnprivileged([] {
        rlimit limit{};
        ::getrlimit(RLIMIT_NPROC, &limit);
        // The lowest limit that lets one more thread start.
        rlim_t one = 1;
        for (limit.rlim_cur = one; limit.rlim_cur < limit.rlim_max; limit.rlim_cur = ++one) {
            ::setrlimit(RLIMIT_NPROC, &limit);
            if (threadStarts()) {
                break;
            }
        }
        std::string out;
        limit.rlim_cur = one + 1;  // room for two
        ::setrlimit(RLIMIT_NPROC, &limit);
        {
            WorkerQueue queue(4);
            out += "threads=" + std::to_string(queue.threadCount());
            int sum = 0;
            for (int i = 0; i < 8; ++i) {
                sum += queue.run([i] { return i; });
            }
            out += " sum=" + std::to_string(sum);
        }
        settleThreads();
        limit.rlim_cur = one - 1;  // room for none
        ::setrlimit(RLIMIT_NPROC, &limit);
        try {
            WorkerQueue queue(4);
            out += " none=started";
        } catch (const std::system_error&) {
            out += " none=refused";
        }
        return out;
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, "threads=2 sum=28 none=refused");
}

}  // namespace
}  // namespace quorvel::rt
