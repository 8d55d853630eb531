#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "linux/projects/LinuxDevelopmentActivity.hpp"

namespace quorvel {

// The user's development processes through a run of many project checks. Each
// look lists the process table and reads only the processes not seen before,
// so a process that exists when a project is checked is seen by that check,
// at the cost of one listing rather than one reading of every process. What a
// known process is (its name, working folder and owner) is read again at the
// next whole reading, at most wholeEvery after the last: one that ran another
// program or changed its folder since it was first read (a shell's child
// between fork and exec) is seen then. One run's: not thread-safe.
class LinuxDevelopmentProcesses {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // now tells the time (empty: the steady clock); procRoot is laid out as
    // /proc is.
    explicit LinuxDevelopmentProcesses(Clock::duration wholeEvery, Now now = {},
                                       std::string procRoot = "/proc");

    // The development processes as they are now, in listing order.
    LinuxDevelopmentActivity::ProcessInspection current();

private:
    using Entry = LinuxDevelopmentActivity::ProcessEntry;
    struct Seen {
        Entry entry;
        std::uint64_t look = 0;  // the last look that listed it
    };

    const Clock::duration wholeEvery_;
    Now now_;
    const std::string procRoot_;
    const std::string uid_;
    std::optional<Clock::time_point> wholeAt_;
    std::uint64_t looks_ = 0;
    std::unordered_map<std::int64_t, Seen> seen_;  // by process id
};

}  // namespace quorvel
