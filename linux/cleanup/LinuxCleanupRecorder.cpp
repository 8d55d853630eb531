#include "linux/cleanup/LinuxCleanupRecorder.hpp"

#include <cstddef>
#include <exception>
#include <utility>

#include "linux/cleanup/LinuxCleanHistory.hpp"

namespace quorvel {

LinuxCleanupRecorder::LinuxCleanupRecorder(CleanupRecord::Mode mode, std::string home,
                                           std::optional<std::string> historyDirectory)
    : home_(std::move(home)),
      historyDirectory_(std::move(historyDirectory)),
      lastItem_(Clock::now()),
      pendingSince_(lastItem_) {
    record_.mode = mode;
}

LinuxCleanupRecorder::~LinuxCleanupRecorder() {
    stopFlusher();
}

LinuxCleanup::Progress LinuxCleanupRecorder::progress() {
    stopFlusher();
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        lastItem_ = Clock::now();
    }
    flusher_ = std::thread([this] { flushWhileRunning(); });
    return [this](const LinuxCleanupResult& result) {
        std::lock_guard lock(mutex_);
        const bool nothingWaited = record_.items.size() <= savedItems_;
        take(result);
        const std::size_t items = record_.items.size();
        if (items <= savedItems_) {
            return;
        }
        const Clock::time_point now = Clock::now();
        if (nothingWaited) {
            pendingSince_ = now;
        }
        const bool slow = now - lastItem_ >= kBatchInterval;
        lastItem_ = now;
        if (!tried_ || slow || items >= triedItems_ + kBatchItems ||
            now - pendingSince_ >= kBatchInterval) {
            write();
        }
        // Whatever is still unsaved (a failed write too) the flusher saves
        // within the interval, while the next entry may take much longer.
        wake_.notify_one();
    };
}

void LinuxCleanupRecorder::finishRun(const LinuxCleanupResult& result) {
    stopFlusher();
    take(result);
    earlierItems_ = record_.items.size();
}

bool LinuxCleanupRecorder::save() {
    stopFlusher();
    if (record_.items.empty() && record_.commands.empty() && record_.skipped.empty()) {
        return true;
    }
    return write();
}

void LinuxCleanupRecorder::take(const LinuxCleanupResult& result) {
    // A run's items only grow: the ones not taken yet are appended.
    std::size_t taken = record_.items.size() - earlierItems_;
    if (result.items.size() < taken) {
        record_.items.resize(earlierItems_);
        taken = 0;
    }
    record_.items.insert(record_.items.end(),
                         result.items.begin() + static_cast<std::ptrdiff_t>(taken),
                         result.items.end());
}

bool LinuxCleanupRecorder::write() {
    tried_ = true;
    triedItems_ = record_.items.size();
    record_.date = Date::now();
    std::string error;
    try {
        LinuxCleanHistory::save(record_, home_, historyDirectory_);
    } catch (const std::exception& failure) {
        error = failure.what();
    } catch (...) {
        error = "Unknown error.";
    }
    lastError_ = error;
    if (!error.empty()) {
        pendingSince_ = Clock::now();  // tried again a batch later
        return false;
    }
    savedItems_ = triedItems_;
    return true;
}

void LinuxCleanupRecorder::flushWhileRunning() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (record_.items.size() <= savedItems_) {
            wake_.wait(lock);
            continue;
        }
        const Clock::time_point due = pendingSince_ + kBatchInterval;
        if (Clock::now() >= due) {
            write();
        } else {
            wake_.wait_until(lock, due);
        }
    }
}

void LinuxCleanupRecorder::stopFlusher() {
    if (!flusher_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    flusher_.join();
}

}  // namespace quorvel
