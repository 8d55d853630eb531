/*
 * Gathers the results of one or more runs into a single history record and decides when it goes to
 * disk. The callback from progress() merges each growing result through take() and writes when a
 * write is due. finishRun() merges the final result and moves the boundary, so that the next run
 * appends behind it. The callback holds a bare pointer to the recorder, which must therefore
 * outlive it.
 */
#include "linux/cleanup/LinuxCleanupRecorder.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <utility>

#include "linux/cleanup/LinuxCleanHistory.hpp"

namespace quorvel {

namespace {

// A write may take at most one part in this many of the run's time.
constexpr int kWriteShare = 50;

// A new record of the mode, dated by the writer's clock.
CleanupRecord newRecord(CleanupMode mode, const LinuxCleanupRecorder::Writer& writer) {
    CleanupRecord record;
    record.mode = mode;
    if (writer.date) {
        record.date = writer.date();
    }
    return record;
}

}  // namespace

LinuxCleanupRecorder::LinuxCleanupRecorder(CleanupMode mode, std::string home,
                                           std::optional<std::string> historyDirectory)
    : LinuxCleanupRecorder(mode, std::move(home), std::move(historyDirectory), Writer{}) {}

// Relies on the declared order of the members: record_ reads writer before writer_ is moved from
// it, and journal_ needs record_, home_, historyDirectory_ and writer_ already built.
LinuxCleanupRecorder::LinuxCleanupRecorder(CleanupMode mode, std::string home,
                                           std::optional<std::string> historyDirectory,
                                           Writer writer)
    : record_(newRecord(mode, writer)),
      home_(std::move(home)),
      historyDirectory_(std::move(historyDirectory)),
      writer_(std::move(writer)),
      journal_(record_.id, mode,
               historyDirectory_ ? *historyDirectory_ : LinuxCleanHistory::directory(home_),
               record_.date, writer_.journal) {}

bool LinuxCleanupRecorder::claim() {
    refusal_ = journal_.claimFolder().value_or("");
    return refusal_.empty();
}

LinuxCleanupRecorder::Clock::time_point LinuxCleanupRecorder::now() const {
    return writer_.now ? writer_.now() : Clock::now();
}

bool LinuxCleanupRecorder::holdsAnything() const {
    return !record_.items.empty() || !record_.commands.empty() || !record_.skipped.empty();
}

LinuxCleanup::Progress LinuxCleanupRecorder::progress(
    const std::vector<std::string>& projectRoots) {
    if (!started_) {
        // Set before the attempt, so a recovery that throws is not repeated by the next run.
        started_ = true;
        try {
            LinuxCleanHistory::recover(home_, historyDirectory_, projectRoots);
        } catch (const std::exception&) {
            // A history that cannot be read now is the next load's to report.
        }
    }
    takenSkipped_ = 0;
    return [this](const LinuxCleanupResult& result) {
        take(result);
        // New skip lines alone do not cause a write here; they go out with the next item or with
        // save().
        if (record_.items.size() <= savedItems_) {
            return;
        }
        // The first write goes at once. After one that took 10 ms the interval of 1 s decides, as
        // 50 times 10 ms is less; after 40 ms the wait is 2 s.
        if (!tried_ || now() - lastWrite_ >=
                           std::max<Clock::duration>(kSaveInterval, kWriteShare * writeCost_)) {
            write(false);
        }
    };
}

void LinuxCleanupRecorder::finishRun(const LinuxCleanupResult& result) {
    take(result);
    earlierItems_ = record_.items.size();
    takenSkipped_ = 0;
}

bool LinuxCleanupRecorder::save() {
    if (!holdsAnything()) {
        return true;
    }
    return write(true);
}

bool LinuxCleanupRecorder::finish() {
    const bool saved = save();
    journal_.close(saved);
    return saved;
}

void LinuxCleanupRecorder::take(const LinuxCleanupResult& result) {
    // A run's items and skip lines only grow: the ones not taken yet are appended.
    std::size_t taken = record_.items.size() - earlierItems_;
    // With 3 earlier items and 5 in the record, taken is 2, and a result of 4 items adds its last
    // 2. A result shorter than taken replaces this run's items and leaves the earlier ones.
    if (result.items.size() < taken) {
        record_.items.resize(earlierItems_);
        taken = 0;
    }
    record_.items.insert(record_.items.end(),
                         result.items.begin() + static_cast<std::ptrdiff_t>(taken),
                         result.items.end());
    // Counted apart from the record's own list, which the caller may also fill.
    if (result.skipped.size() > takenSkipped_) {
        record_.skipped.insert(record_.skipped.end(),
                               result.skipped.begin() + static_cast<std::ptrdiff_t>(takenSkipped_),
                               result.skipped.end());
        takenSkipped_ = result.skipped.size();
    }
}

bool LinuxCleanupRecorder::write(bool durable) {
    tried_ = true;
    const Clock::time_point start = now();
    std::string error;
    try {
        if (writer_.save) {
            writer_.save(record_);
        } else {
            LinuxCleanHistory::save(record_, home_, historyDirectory_, durable);
        }
    } catch (const std::exception& failure) {
        error = failure.what();
    } catch (...) {
        error = "Unknown error.";
    }
    // Timed after a failure too, so slow failing writes are spaced out like successful ones.
    lastWrite_ = now();
    writeCost_ = lastWrite_ - start;
    lastError_ = error;
    if (!error.empty()) {
        return false;
    }
    // Left alone on failure, so the unsaved items still count as new at the next progress call.
    savedItems_ = record_.items.size();
    return true;
}

}  // namespace quorvel
