/*
 * Reads the running process's executable path and age from /proc, the age being a boot-time clock
 * reading minus the kernel's start tick count turned into milliseconds.
 */
#include "linux/base/RunningProgram.hpp"

#include <unistd.h>

#include <vector>

#include "linux/base/LinuxProcessStat.hpp"

namespace quorvel {

std::string RunningProgram::executablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return {};
        }
        // readlink cuts a long target without an error, so a result that fills the buffer, such as
        // 4096 of 4096 bytes, may be incomplete and is read again at twice the size.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::int64_t RunningProgram::millisecondsSinceStart(timespec at) {
    const std::optional<LinuxProcessStat> self = LinuxProcessStat::read("/proc/self");
    if (!self) {
        return -1;
    }
    const double perSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    // At 100 ticks per second, 12345 start ticks become 123450 ms after boot.
    const double startMs = static_cast<double>(self->startTicks) * 1000.0 / perSecond;
    const double atMs = static_cast<double>(at.tv_sec) * 1000.0 + at.tv_nsec / 1e6;
    return static_cast<std::int64_t>(atMs - startMs);
}

timespec RunningProgram::bootTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return now;
}

}  // namespace quorvel
