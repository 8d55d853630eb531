#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "core/CleanupRecord.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"

namespace quorvel {

// Keeps one clean-up's history record on disk while the clean-up runs, so that
// a run ended at any moment (a kill, an out-of-memory kill, a unit's timeout)
// leaves a record of what it did. The record is saved after the first item
// and then rewritten every kBatchItems items or kBatchInterval, whichever
// comes first, and once more by save(); its items are always entries that
// were reached, at most one batch short of them. Not thread-safe: one run at
// a time.
class LinuxCleanupRecorder {
public:
    static constexpr std::size_t kBatchItems = 64;
    static constexpr std::chrono::milliseconds kBatchInterval{1000};

    // A new record (fresh id, the date now) of the given mode.
    LinuxCleanupRecorder(CleanupRecord::Mode mode, std::string home,
                         std::optional<std::string> historyDirectory = std::nullopt);

    // The record so far; its skip lines and commands are the caller's to fill.
    CleanupRecord& record() { return record_; }

    // For LinuxCleanup::execute: the result so far of the run in progress
    // stands after the items of earlier runs, and the record is saved when a
    // batch is due. A save that fails is tried again with the next batch.
    LinuxCleanup::Progress progress();
    // Ends a run: its items join the record for good.
    void finishRun(const LinuxCleanupResult& result);

    // Saves the record unless it holds no item and no skip line; true when it
    // was saved (or had nothing to save).
    bool save();

private:
    void take(const LinuxCleanupResult& result);
    bool write();

    CleanupRecord record_;
    std::string home_;
    std::optional<std::string> historyDirectory_;
    std::size_t earlierItems_ = 0;  // items of finished runs
    std::size_t savedItems_ = 0;    // items in the last successful save
    std::chrono::steady_clock::time_point lastSave_;
};

}  // namespace quorvel
