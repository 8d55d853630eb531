#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxCleanupJournal.hpp"

namespace quorvel {

// Keeps one clean-up's history record, the same way for every program, so
// that a run ended at any moment (a kill, an out-of-memory kill, a unit's
// timeout) leaves a record of every entry it took from its place. Each entry
// is journalled just before it is touched (journal(), LinuxCleanupJournal);
// the record itself is written with the first item (a run that reaches no
// entry leaves no empty record), then at most once every kSaveInterval and
// never spending more than a fiftieth of the run's time on it, so that the
// cost stays linear in the items, and by save() and finish(). A history load
// folds the journal of a run that ended without finish() into its record.
// The record and its journal are dated by the start of the run (the
// recorder's making), however and whenever it ends. One run at a time; the
// record may be read or changed only outside a run (before progress(), after
// finishRun()).
class LinuxCleanupRecorder {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSaveInterval{1000};

    // How the record reaches the disk; tests count and time it.
    struct Writer {
        // Empty: LinuxCleanHistory::save into the recorder's folder.
        std::function<void(const CleanupRecord&)> save{};
        // Empty: Clock::now.
        std::function<Clock::time_point()> now{};
        // The date of the record, read once. Empty: Date::now.
        std::function<Date()> date{};
        // How the journal's lines reach its file. Empty: as they do.
        LinuxCleanupJournal::Write journal{};
    };

    // Why a run is refused while another clean-up of the same home goes on.
    static constexpr std::string_view kBusy = LinuxCleanupJournal::kBusy;

    // A new record (fresh id) of the given mode.
    LinuxCleanupRecorder(CleanupMode mode, std::string home,
                         std::optional<std::string> historyDirectory = std::nullopt);
    LinuxCleanupRecorder(CleanupMode mode, std::string home,
                         std::optional<std::string> historyDirectory, Writer writer);
    LinuxCleanupRecorder(const LinuxCleanupRecorder&) = delete;
    LinuxCleanupRecorder& operator=(const LinuxCleanupRecorder&) = delete;

    // The record so far; its skip lines and commands are the caller's to fill.
    CleanupRecord& record() { return record_; }
    // Where the runs journal their entries (ExecuteOptions::journal).
    LinuxCleanupJournal* journal() { return &journal_; }

    // Holds the home's clean-up lock for the recorder's life
    // (LinuxCleanupJournal::claimFolder): false when another clean-up of the
    // same home holds it or the lock cannot be taken, and the caller then
    // refuses its run with refusal() (kBusy, or why the lock failed).
    bool claim();
    const std::string& refusal() const { return refusal_; }

    // Starts a run. The first one first finishes what earlier runs left in
    // the history (LinuxCleanHistory::recover, with the run's configured
    // project roots). For LinuxCleanup::execute: the result so far of the
    // run stands after the items of earlier runs, and the record is written
    // when due; a write that fails is tried again with the next item.
    LinuxCleanup::Progress progress(const std::vector<std::string>& projectRoots = {});
    // Ends a run: its items and skip lines join the record for good.
    void finishRun(const LinuxCleanupResult& result);

    // Writes the record unless it holds no item, no command and no skip line;
    // true when it was written (or had nothing to write).
    bool save();
    // The last save: then the journal goes, unless the save failed or a
    // staged folder is still to be removed (the next history load finishes
    // both).
    bool finish();
    // Why the last write failed; empty after a successful one.
    const std::string& lastError() const { return lastError_; }

private:
    void take(const LinuxCleanupResult& result);
    // Durable for the writes that stand alone (save(), finish()); the ones
    // in between have the journal behind them.
    bool write(bool durable);
    bool holdsAnything() const;
    Clock::time_point now() const;

    CleanupRecord record_;
    std::string home_;
    std::optional<std::string> historyDirectory_;
    Writer writer_;
    LinuxCleanupJournal journal_;
    std::size_t earlierItems_ = 0;  // items of finished runs
    std::size_t takenSkipped_ = 0;  // skip lines of this run already taken
    std::size_t savedItems_ = 0;    // items in the last successful write
    bool started_ = false;
    bool tried_ = false;  // a write was tried
    std::string lastError_;
    std::string refusal_;
    Clock::time_point lastWrite_{};
    Clock::duration writeCost_{};  // what the last write took
};

}  // namespace quorvel
