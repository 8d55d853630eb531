#include "linux/base/RunningProgram.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace quorvel {

std::string RunningProgram::executablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return {};
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<unsigned long long> RunningProgram::startTicks(std::string_view stat) {
    // The command name may hold blanks and parentheses: fields are counted
    // after its last ")", the state being the third.
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::istringstream fields{std::string(stat.substr(close + 1))};
    std::string field;
    for (int index = 3; fields >> field; ++index) {
        if (index == 22) {
            unsigned long long ticks = 0;
            const auto [end, error] =
                std::from_chars(field.data(), field.data() + field.size(), ticks);
            if (error != std::errc() || end != field.data() + field.size()) {
                return std::nullopt;
            }
            return ticks;
        }
    }
    return std::nullopt;
}

std::int64_t RunningProgram::millisecondsSinceStart(timespec at) {
    std::ifstream in("/proc/self/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<unsigned long long> ticks = startTicks(text);
    if (!ticks) {
        return -1;
    }
    const double perSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double startMs = static_cast<double>(*ticks) * 1000.0 / perSecond;
    const double atMs = static_cast<double>(at.tv_sec) * 1000.0 + at.tv_nsec / 1e6;
    return static_cast<std::int64_t>(atMs - startMs);
}

timespec RunningProgram::bootTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return now;
}

}  // namespace quorvel
