#include "platform/rt/WorkerQueue.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/Log.hpp"

namespace quorvel::rt {

namespace {
thread_local const WorkerQueue* currentQueue = nullptr;
}

WorkerQueue::WorkerQueue(std::size_t threads, std::size_t maxThreads)
    : coreThreads_(std::max<std::size_t>(threads, 1)),
      maxThreads_(std::max(coreThreads_, maxThreads)) {
    workers_.reserve(maxThreads_);
    for (std::size_t i = 0; i < coreThreads_; ++i) {
        try {
            // Core and extra threads share one thread body, so an extra one
            // started later runs code whose every first-time check already ran.
            workers_.emplace_back(&WorkerQueue::workerLoop, this, false);
        } catch (const std::exception& error) {
            if (workers_.empty()) {
                throw;
            }
            // The threads that did start take every job, only fewer at once.
            log::warning("worker queue started " + std::to_string(workers_.size()) + " of " +
                         std::to_string(coreThreads_) + " threads: " + error.what());
            coreThreads_ = workers_.size();
            break;
        }
    }
}

WorkerQueue::~WorkerQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    extraReady_.notify_all();
    // No thread is added once stopping_ is set.
    for (auto& worker : workers_) {
        worker.join();
    }
}

WorkerQueue& WorkerQueue::global() {
    try {
        static WorkerQueue queue(std::max(4u, std::thread::hardware_concurrency()), 32);
        return queue;
    } catch (const std::exception& error) {
        // Nothing can run without one: said, then ended without the exit
        // handlers, since other threads may still use what they free.
        std::fprintf(stderr, "Cannot start any worker thread: %s\n", error.what());
        std::fflush(nullptr);
        std::_Exit(1);
    }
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
    if (stopping_ || jobs_.empty()) {
        return;
    }
    if (idleExtras_ > 0) {
        --idleExtras_;
        ++extraCalls_;
        extraReady_.notify_one();
        return;
    }
    if (workers_.size() >= maxThreads_) {
        return;
    }
    try {
        workers_.emplace_back(&WorkerQueue::workerLoop, this, true);
    } catch (const std::system_error&) {
        // No thread to be had: the threads there are carry on.
    }
}

void WorkerQueue::workerLoop(bool extra) {
    currentQueue = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (extra) {
            if (jobs_.empty()) {
                // Idle until a job waiting on the disk asks again.
                ++idleExtras_;
                extraReady_.wait(lock, [this] { return stopping_ || extraCalls_ > 0; });
                if (stopping_) {
                    return;
                }
                --extraCalls_;
                continue;
            }
        } else {
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;
            }
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        // The job's captures go before the lock is taken again.
        job = nullptr;
        lock.lock();
    }
}

}  // namespace quorvel::rt
