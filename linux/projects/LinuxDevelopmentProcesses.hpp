#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "linux/base/LinuxNewProcesses.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"

namespace quorvel {

// The user's development processes through a run of many project checks:
// each look reads the processes started since the last (LinuxNewProcesses),
// again the program of the user's young processes (a shell's child may exec
// a build tool), and again the folder of every development process (make -C
// changes it), so what exists when a project is checked is seen by that
// check.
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
    struct Entry {
        LinuxDevelopmentActivity::ProcessEntry seen;
        unsigned long long started = 0;  // ticks since boot
    };
    LinuxNewProcesses<Entry> processes_;
};

}  // namespace quorvel
