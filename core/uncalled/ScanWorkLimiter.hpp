#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>

namespace quorvel {

// A first-come-first-served limit on concurrent work: at most maxConcurrent
// (at least 1) operations run at once; a finished operation hands its permit
// straight to the longest waiter. Waiting ignores cancellation: a cancelled
// task keeps its place and runs when its turn comes. Thread-safe.
class ScanWorkLimiter {
public:
    explicit ScanWorkLimiter(std::int64_t maxConcurrent);
    ScanWorkLimiter(const ScanWorkLimiter&) = delete;
    ScanWorkLimiter& operator=(const ScanWorkLimiter&) = delete;

    // Blocks until a permit is free, runs operation on the calling thread and
    // returns its value (or rethrows its exception) after giving the permit on.
    template <class F>
    auto run(F&& operation) -> std::invoke_result_t<F&> {
        acquire();
        Release release{this};
        return operation();
    }

    // How many callers wait for a permit now.
    std::size_t waiting();

private:
    struct Waiter {
        bool granted = false;
    };
    struct Release {
        ScanWorkLimiter* limiter;
        ~Release() { limiter->release(); }
    };

    void acquire();
    void release();

    std::mutex mutex_;
    std::condition_variable turn_;
    std::int64_t available_;
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace quorvel
