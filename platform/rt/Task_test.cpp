/*
 * Runs coroutine flows on a loop that the test thread itself drives. A test starts a flow, turns
 * the loop until the flow sets its done flag (the yield test makes a single pass instead), then
 * checks what the flow wrote down. Flows write through pointers to objects on the test's stack, so
 * those objects must outlive the flow, and done is set last so that no result is still missing
 * when the loop stops.
 */
#include "platform/rt/Task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rt/MainRunLoop.hpp"

namespace quorvel::rt {
namespace {

using namespace std::chrono_literals;

// The tests' main thread: a MainRunLoop installed as the main executor.
class TaskRuntime : public ::testing::Test {
protected:
    void SetUp() override { setMainExecutor(&loop_); }
    // Runs before loop_ is destroyed, so the main executor never points at a dead loop.
    void TearDown() override { setMainExecutor(nullptr); }
    // The flag is taken by reference and read again at each check; a copy would stay false while
    // the flow changes the original.
    void runUntil(const bool& flag) {
        loop_.runUntil([&] { return flag; });
    }
    MainRunLoop loop_;
};

struct OffMainReport {
    std::thread::id jobThread;
    std::thread::id resumedOn;
    int value = 0;
    std::string error;
    bool done = false;
};

Task<int> doubledOffMain(int value, OffMainReport* report) {
    auto doubling = offMain([value, report] {
        // Written on the worker thread and read by the test only after the flow is done, so the
        // two accesses do not overlap.
        report->jobThread = std::this_thread::get_id();
        return value * 2;
    });
    int result = co_await doubling;
    co_return result;
}

Task<> offMainFlow(OffMainReport* report) {
    Task<int> doubled = doubledOffMain(21, report);
    report->value = co_await doubled;
    report->resumedOn = std::this_thread::get_id();
    // The job throws on a worker, yet the exception surfaces at the co_await below, where an
    // ordinary catch takes it.
    auto failing = offMain([]() -> int { throw std::runtime_error("disk gone"); });
    try {
        co_await failing;
    } catch (const std::runtime_error& e) {
        report->error = e.what();
    }
    report->done = true;
}

TEST_F(TaskRuntime, BlockingWorkRunsOffMainAndResumesOnMain) {
    OffMainReport report;
    start(offMainFlow(&report));
    EXPECT_FALSE(report.done);  // suspended until the job is back
    runUntil(report.done);
    EXPECT_EQ(report.value, 42);
    EXPECT_EQ(report.error, "disk gone");
    EXPECT_NE(report.jobThread, std::this_thread::get_id());
    EXPECT_EQ(report.resumedOn, std::this_thread::get_id());
}

// The text is taken by value because the coroutine outlives the call that made it; a reference to
// the caller's temporary would dangle after the first suspension. The name is recorded when the
// sleep ends, so the list shows the order of finishing, not of starting.
Task<std::string> slowLabel(std::string text, std::chrono::milliseconds pause,
                            std::vector<std::string>* finished) {
    auto sleep = sleepFor(pause);
    bool slept = co_await sleep;
    finished->push_back(text);
    co_return slept ? text : "cancelled";
}

// Suspends once before throwing, so the exception arises in a resumed child and has to be kept
// until the parent awaits it.
Task<int> failing() {
    co_await yieldOnce();
    throw std::runtime_error("child failed");
}

struct ChildReport {
    std::vector<std::string> finished;
    std::vector<std::string> results;
    // Set from done() on the two sleeping children, so true means that both had finished before
    // either was awaited.
    bool startedBeforeAwait = false;
    std::string error;
    bool done = false;
};

Task<> childFlow(ChildReport* report) {
    Child<std::string> slow = startChild(slowLabel("slow", 40ms, &report->finished));
    Child<std::string> quick = startChild(slowLabel("quick", 1ms, &report->finished));
    Child<int> broken = startChild(failing());
    // Both children run while this flow waits elsewhere.
    auto pause = sleepFor(60ms);
    // 60 ms outlasts both sleeps of 40 ms and 1 ms, so both children are done when the flow wakes.
    // They finish as quick, slow, but the results follow the order of the awaits: slow, quick.
    co_await pause;
    report->startedBeforeAwait = slow.done() && quick.done();
    report->results.push_back(co_await slow);
    report->results.push_back(co_await quick);
    try {
        co_await broken;
    } catch (const std::runtime_error& e) {
        report->error = e.what();
    }
    // Unlike the children above, this one is normally still asleep when it is awaited, which
    // covers waiting for a running child.
    Child<std::string> later = startChild(slowLabel("awaited first", 5ms, &report->finished));
    report->results.push_back(co_await later);
    report->done = true;
}

TEST_F(TaskRuntime, ChildTasksStartAtOnceAndAreAwaitedLater) {
    ChildReport report;
    start(childFlow(&report));
    runUntil(report.done);
    EXPECT_TRUE(report.startedBeforeAwait);
    EXPECT_EQ(report.finished, (std::vector<std::string>{"quick", "slow", "awaited first"}));
    EXPECT_EQ(report.results, (std::vector<std::string>{"slow", "quick", "awaited first"}));
    EXPECT_EQ(report.error, "child failed");
}

Task<> yieldingFlow(std::vector<std::string>* order) {
    order->push_back("before yield");
    co_await yieldOnce();
    order->push_back("after yield");
}

TEST_F(TaskRuntime, YieldLetsWorkPostedEarlierRunFirst) {
    std::vector<std::string> order;
    loop_.post([&] { order.push_back("posted earlier"); });
    start(yieldingFlow(&order));
    // The flow ran up to its yield inside start(), so "before yield" comes first although the
    // other job was posted earlier. A single pass then has to run both the posted job and the
    // resumed flow, in that order.
    loop_.runOnePass();
    EXPECT_EQ(order, (std::vector<std::string>{"before yield", "posted earlier", "after yield"}));
}

struct SleepReport {
    // Starts as true, so a cancelled case passes only once the flow has stored false.
    bool slept = true;
    std::chrono::steady_clock::duration took{};
    bool done = false;
};

Task<> sleepingFlow(std::chrono::milliseconds pause, std::optional<CancellationToken> token,
                    SleepReport* report) {
    // Read before the sleep is created, so the measured time covers the whole pause and can be
    // compared with it directly.
    auto began = std::chrono::steady_clock::now();
    auto sleep = sleepFor(pause, std::move(token));
    report->slept = co_await sleep;
    report->took = std::chrono::steady_clock::now() - began;
    report->done = true;
}

TEST_F(TaskRuntime, SleepWaitsTheWholeTimeUnlessCancelled) {
    struct Case {
        const char* name;
        std::chrono::milliseconds pause;
        bool cancelEarly;
        bool cancelBefore;
        bool slept;
    };
    const std::vector<Case> cases = {
        {"full sleep", 30ms, false, false, true},
        {"zero sleep", 0ms, false, false, true},
        {"cancelled while sleeping", 600s, true, false, false},
        {"cancelled before it starts", 600s, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new token for each case, since a cancelled one would cut short the sleeps of the cases
        // after it.
        CancellationToken token;
        if (c.cancelBefore) {
            token.cancel();
        }
        SleepReport report;
        start(sleepingFlow(c.pause, token, &report));
        if (c.cancelEarly) {
            // Posted after start(), so the flow is already asleep when the loop runs the cancel.
            // It goes through a copy of the token, so the case relies on copies sharing one
            // cancelled state.
            loop_.post([token] { token.cancel(); });
        }
        runUntil(report.done);
        EXPECT_EQ(report.slept, c.slept);
        if (c.slept) {
            EXPECT_GE(report.took, c.pause);
        } else {
            // 10 s lies far below the 600 s pause, yet leaves a slow machine ample time to deliver
            // the cancellation.
            EXPECT_LT(report.took, 10s);
        }
    }
}

struct ContinuationReport {
    std::vector<int> values;
    std::string error;
    bool resumedInline = false;
    bool done = false;
};

Task<> continuationFlow(ContinuationReport* report, std::vector<bool>* firstWins) {
    // Resumed from two threads at once: exactly one value arrives.
    auto raced = withContinuation<int>([firstWins](Continuation<int> continuation) {
        std::atomic<int> wins{0};
        std::thread a([&] { wins += continuation.resume(1) ? 1 : 0; });
        std::thread b([&] { wins += continuation.resume(2) ? 1 : 0; });
        // Both threads hold references to locals of this callback, so they must be joined before
        // it returns; wins is also final only then.
        a.join();
        b.join();
        // One accepted call out of two gives wins == 1, and the later resume(3) must be refused,
        // so the list becomes true, true.
        firstWins->push_back(wins == 1);
        firstWins->push_back(!continuation.resume(3));
    });
    int value = co_await raced;
    report->values.push_back(value);

    // Resumed inside the start call: the coroutine still resumes later, from the executor.
    bool inStart = false;
    auto resumedAtOnce = withContinuation([&inStart, report](Continuation<> continuation) {
        inStart = true;
        continuation.resume();
        report->resumedInline = !inStart;
        inStart = false;
    });
    co_await resumedAtOnce;

    // Dropped without a result: the awaiting flow is told instead of waiting forever.
    auto dropped = withContinuation<int>([](Continuation<int>) {});
    try {
        // The callback's unnamed parameter was the continuation and nobody kept it, so no resume
        // can come any more and the await throws.
        co_await dropped;
    } catch (const BrokenContinuation& e) {
        report->error = e.what();
    }
    report->done = true;
}

TEST_F(TaskRuntime, ContinuationResumesExactlyOnce) {
    ContinuationReport report;
    std::vector<bool> firstWins;
    start(continuationFlow(&report, &firstWins));
    runUntil(report.done);
    // An assertion that ends the test, because the next line reads values[0]. Either thread may
    // win the race, so 1 and 2 are both accepted.
    ASSERT_EQ(report.values.size(), 1u);
    EXPECT_TRUE(report.values[0] == 1 || report.values[0] == 2);
    EXPECT_EQ(firstWins, (std::vector<bool>{true, true}));
    EXPECT_FALSE(report.resumedInline);
    EXPECT_EQ(report.error, "a continuation was dropped without a result");
    // Nothing is left behind to resume a finished flow a second time.
    EXPECT_EQ(loop_.runOnePass(), 0u);
}

}  // namespace
}  // namespace quorvel::rt
