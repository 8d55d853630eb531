#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/CleanupRecord.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"

namespace quorvel {

// Keeps one clean-up's history record on disk while the clean-up runs, so that
// a run ended at any moment (a kill, an out-of-memory kill, a unit's timeout)
// leaves a record of what it did. The record is saved after its first item,
// after any item that took kBatchInterval or longer, every kBatchItems items,
// and otherwise once an item has waited kBatchInterval unsaved (also while a
// slow entry is still being worked on), and once more by save(): a kill loses
// at most the last second of work. Its items are always entries that were
// reached. Each save dates the record anew. One run at a time; the record may
// be read or changed only outside a run (before progress(), after finishRun()).
class LinuxCleanupRecorder {
public:
    static constexpr std::size_t kBatchItems = 64;
    static constexpr std::chrono::milliseconds kBatchInterval{1000};

    // A new record (fresh id) of the given mode.
    LinuxCleanupRecorder(CleanupRecord::Mode mode, std::string home,
                         std::optional<std::string> historyDirectory = std::nullopt);
    ~LinuxCleanupRecorder();
    LinuxCleanupRecorder(const LinuxCleanupRecorder&) = delete;
    LinuxCleanupRecorder& operator=(const LinuxCleanupRecorder&) = delete;

    // The record so far; its skip lines and commands are the caller's to fill.
    CleanupRecord& record() { return record_; }

    // Starts a run. For LinuxCleanup::execute: the result so far of the run
    // stands after the items of earlier runs, and the record is saved when due.
    // A save that fails is tried again a batch later.
    LinuxCleanup::Progress progress();
    // Ends a run: its items join the record for good.
    void finishRun(const LinuxCleanupResult& result);

    // Saves the record unless it holds no item, no command and no skip line;
    // true when it was saved (or had nothing to save).
    bool save();
    // Why the last save failed; empty after a successful one.
    const std::string& lastError() const { return lastError_; }

private:
    using Clock = std::chrono::steady_clock;

    void take(const LinuxCleanupResult& result);
    bool write();
    void flushWhileRunning();
    void stopFlusher();

    CleanupRecord record_;
    std::string home_;
    std::optional<std::string> historyDirectory_;
    std::size_t earlierItems_ = 0;  // items of finished runs
    std::size_t savedItems_ = 0;    // items in the last successful save
    std::size_t triedItems_ = 0;    // items in the last save tried
    bool tried_ = false;
    std::string lastError_;
    Clock::time_point lastItem_;      // the run's start or its last item
    Clock::time_point pendingSince_;  // the oldest unsaved item arrived

    // The flusher saves items left waiting while the run works on a slow entry.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread flusher_;
};

}  // namespace quorvel
