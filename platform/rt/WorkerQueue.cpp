#include "platform/rt/WorkerQueue.hpp"

#include <algorithm>

namespace quorvel::rt {

namespace {
thread_local const WorkerQueue* currentQueue = nullptr;
}

WorkerQueue::WorkerQueue(std::size_t threads) {
    threads = std::max<std::size_t>(threads, 1);
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        workers_.emplace_back([this] { workerLoop(); });
    }
}

WorkerQueue::~WorkerQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& worker : workers_) {
        worker.join();
    }
}

WorkerQueue& WorkerQueue::global() {
    static WorkerQueue queue(std::max(4u, std::thread::hardware_concurrency()));
    return queue;
}

bool WorkerQueue::isWorkerThread() const {
    return currentQueue == this;
}

void WorkerQueue::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void WorkerQueue::workerLoop() {
    currentQueue = this;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace quorvel::rt
