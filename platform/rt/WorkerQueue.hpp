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

// A fixed pool of worker threads for blocking file-system work.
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
    explicit WorkerQueue(std::size_t threads);
    ~WorkerQueue();
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    // The process-wide queue, sized by the number of processors (at least 4).
    static WorkerQueue& global();

    std::size_t threadCount() const { return workers_.size(); }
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

private:
    void enqueue(std::function<void()> job);
    void workerLoop();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace quorvel::rt
