#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/rt/TaskContext.hpp"

namespace quorvel::rt {

// A pool of worker threads for blocking file-system work: a fixed core of
// threads that always take queued jobs, and up to maxThreads in all while jobs
// that wait on the disk ask for more (waitingOnDisk). An extra thread takes
// jobs until none is queued and then waits to be asked again; every thread
// lives until the queue is destroyed, which joins them all.
//
// run(fn) queues fn, blocks the caller until fn has run on a worker and returns
// its value or rethrows its exception. The job runs with the caller's task
// context, so cancellation and task-local values reach it.
//
// Jobs are leaves: a job must never submit work to the queue and wait for it,
// since a fixed pool can starve. As a guard, run() called from one of this
// queue's own workers runs fn inline instead of queueing it.
class WorkerQueue {
public:
    // Starts the core threads. When the system refuses one part-way, the
    // queue runs with those that started (threadCount() says how many);
    // what the system threw (std::system_error) when not even one could start.
    explicit WorkerQueue(std::size_t threads, std::size_t maxThreads = 0);
    ~WorkerQueue();
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    // The process-wide queue: one core thread per processor (at least 4), up
    // to 32 threads while jobs wait on the disk. A process that cannot start
    // a single thread for it says so on standard error and exits with 1.
    static WorkerQueue& global();

    // The core threads.
    std::size_t threadCount() const { return coreThreads_; }
    // The most threads the queue runs, extra ones included.
    std::size_t maxThreadCount() const { return maxThreads_; }

    // Called by a job that has just waited on disk reads: while other jobs
    // are queued, one more thread takes them (an idle extra one, or a new one
    // while fewer than maxThreads exist), so that more reads are in flight
    // while threads sleep on them.
    void waitingOnDisk();
    bool isWorkerThread() const;

    template <class F>
    auto run(F&& fn) -> std::invoke_result_t<std::decay_t<F>&> {
        using R = std::invoke_result_t<std::decay_t<F>&>;
        if (isWorkerThread()) {
            return fn();
        }
        std::packaged_task<R()> task(std::forward<F>(fn));
        std::future<R> result = task.get_future();
        enqueue([context = currentContext(), &task]() mutable {
            TaskScope scope(std::move(context));
            task();
        });
        return result.get();
    }

    // Queues fn to run on a worker with the caller's task context and returns
    // at once. fn must not throw, and the caller waits for what it does by
    // means of its own.
    template <class F>
    void post(F&& fn) {
        enqueue([context = currentContext(), fn = std::forward<F>(fn)]() mutable {
            TaskScope scope(std::move(context));
            fn();
        });
    }

private:
    void enqueue(std::function<void()> job);
    void workerLoop(bool extra);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::condition_variable extraReady_;
    std::vector<std::thread> workers_;  // the core threads, then the extra ones
    std::size_t coreThreads_;
    const std::size_t maxThreads_;
    std::size_t idleExtras_ = 0;  // extra threads waiting to be asked
    std::size_t extraCalls_ = 0;  // asks not yet taken by an idle extra thread
};

}  // namespace quorvel::rt
