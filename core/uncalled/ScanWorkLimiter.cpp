/*
 * Keeps a count of free permits and a queue of blocked callers under one mutex; the count rises
 * only while nobody waits.
 */
#include "core/uncalled/ScanWorkLimiter.hpp"

namespace quorvel {

ScanWorkLimiter::ScanWorkLimiter(std::int64_t maxConcurrent)
    : available_(maxConcurrent < 1 ? 1 : maxConcurrent) {}

void ScanWorkLimiter::acquire() {
    std::unique_lock lock(mutex_);
    if (available_ > 0) {
        --available_;
        return;
    }
    auto waiter = std::make_shared<Waiter>();
    waiters_.push_back(waiter);
    turn_.wait(lock, [&] { return waiter->granted; });
}

std::size_t ScanWorkLimiter::waiting() {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

void ScanWorkLimiter::release() {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
        ++available_;
        return;
    }
    // The count stays unchanged, so a newcomer cannot take this permit first.
    waiters_.front()->granted = true;
    waiters_.pop_front();
    // Waiters share one condition variable, so waking just one might miss the granted one.
    turn_.notify_all();
}

}  // namespace quorvel
