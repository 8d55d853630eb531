#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "linux/base/LinuxNewProcesses.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"

namespace quorvel {

// The user's development processes through a run of many project checks:
// each look reads the processes started since the last (LinuxNewProcesses),
// the folder of every development process again (make -C changes it), and
// the program of the user's young processes again (a shell's child may exec
// a build tool), so what exists when a project is checked is seen by that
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
    // The same for a check of the folders in scopes, which only a process
    // working in one of them concerns: a young process's program is read
    // again only once it works there.
    LinuxDevelopmentActivity::ProcessInspection current(const std::vector<std::string>& scopes);

private:
    struct Entry {
        LinuxDevelopmentActivity::ProcessEntry seen;
        unsigned long long started = 0;  // ticks since boot
    };
    LinuxDevelopmentActivity::ProcessInspection look(const std::vector<std::string>* scopes);

    LinuxNewProcesses<Entry> processes_;
};

}  // namespace quorvel
