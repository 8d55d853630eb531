#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace quorvel {

// One reading of the process table that serves every check made while it is
// at most `freshness` old; the first check after that reads the table again.
// A clean-up of thousands of entries then walks /proc once per window rather
// than once per entry, and a process started meanwhile is seen by every check
// after the next reading. A reading is dated by when it started, so no check
// trusts processes read longer ago than the freshness. Thread-safe: one
// reading at a time, shared by every check it serves.
template <class Table>
class LinuxProcessSnapshot {
public:
    using Clock = std::chrono::steady_clock;
    // What tells the age of a reading; empty: the steady clock.
    using Now = std::function<Clock::time_point()>;
    using Reader = std::function<Table()>;

    struct Reading {
        std::shared_ptr<const Table> table;
        Clock::time_point takenAt{};
    };

    LinuxProcessSnapshot(Clock::duration freshness, Reader reader, Now now = {})
        : freshness_(freshness), reader_(std::move(reader)), now_(std::move(now)) {
        if (!now_) {
            now_ = [] { return Clock::now(); };
        }
    }

    // The last reading while it is fresh, else a new one.
    Reading current() {
        std::lock_guard<std::mutex> lock(mutex_);
        const Clock::time_point now = now_();
        if (!reading_.table || now - reading_.takenAt > freshness_) {
            reading_ = {std::make_shared<const Table>(reader_()), now};
        }
        return reading_;
    }

private:
    const Clock::duration freshness_;
    const Reader reader_;
    Now now_;
    std::mutex mutex_;
    Reading reading_;
};

}  // namespace quorvel
