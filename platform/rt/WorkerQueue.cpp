#include "platform/rt/WorkerQueue.hpp"

#include <algorithm>
#include <system_error>

namespace quorvel::rt {

namespace {
thread_local const WorkerQueue* currentQueue = nullptr;
}

WorkerQueue::WorkerQueue(std::size_t threads, std::size_t maxThreads) {
    threads = std::max<std::size_t>(threads, 1);
    maxThreads_ = std::max(threads, maxThreads);
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        workers_.emplace_back([this] { workerLoop(false); });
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
    std::unique_lock lock(mutex_);
    extrasDone_.wait(lock, [this] { return extras_ == 0; });
}

WorkerQueue& WorkerQueue::global() {
    static WorkerQueue queue(std::max(4u, std::thread::hardware_concurrency()), 32);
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

void WorkerQueue::waitingOnDisk() {
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.empty() || workers_.size() + extras_ >= maxThreads_) {
        return;
    }
    try {
        std::thread([this] { workerLoop(true); }).detach();
        ++extras_;
    } catch (const std::system_error&) {
        // No thread to be had: the core threads carry on alone.
    }
}

void WorkerQueue::workerLoop(bool extra) {
    currentQueue = this;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            if (!extra) {
                ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            }
            if (jobs_.empty()) {
                if (extra && --extras_ == 0) {
                    extrasDone_.notify_all();
                }
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace quorvel::rt
