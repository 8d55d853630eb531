#include "linux/cleanup/LinuxCleanupRecorder.hpp"

#include <cstddef>
#include <utility>

#include "linux/cleanup/LinuxCleanHistory.hpp"

namespace quorvel {

LinuxCleanupRecorder::LinuxCleanupRecorder(CleanupRecord::Mode mode, std::string home,
                                           std::optional<std::string> historyDirectory)
    : home_(std::move(home)),
      historyDirectory_(std::move(historyDirectory)),
      lastSave_(std::chrono::steady_clock::now()) {
    record_.mode = mode;
}

LinuxCleanup::Progress LinuxCleanupRecorder::progress() {
    return [this](const LinuxCleanupResult& result) {
        take(result);
        const std::size_t items = record_.items.size();
        const bool due = savedItems_ == 0 || items >= savedItems_ + kBatchItems ||
                         std::chrono::steady_clock::now() - lastSave_ >= kBatchInterval;
        if (items > savedItems_ && due) {
            write();
        }
    };
}

void LinuxCleanupRecorder::finishRun(const LinuxCleanupResult& result) {
    take(result);
    earlierItems_ = record_.items.size();
}

bool LinuxCleanupRecorder::save() {
    if (record_.items.empty() && record_.skipped.empty()) {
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
    lastSave_ = std::chrono::steady_clock::now();
    try {
        LinuxCleanHistory::save(record_, home_, historyDirectory_);
    } catch (const std::exception&) {
        return false;
    }
    savedItems_ = record_.items.size();
    return true;
}

}  // namespace quorvel
