/*
 * Turns the text of a process's stat file and of the table's uptime file into numbers in the same
 * unit, clock ticks since boot, so that a start time can be compared with the present. Reading and
 * parsing are separate steps, and a failure in either gives nullopt and never a partly filled
 * value.
 */
#include "linux/base/LinuxProcessStat.hpp"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <vector>

#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

constexpr std::size_t kMaxStatBytes = 4096;
constexpr std::size_t kMaxUptimeBytes = 256;

// The whole text must be the number: "x12", "12x", an empty field and an overflowing value fail,
// as does "-4" for an unsigned type.
template <class Int>
bool parseDecimal(std::string_view text, Int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<LinuxProcessStat> LinuxProcessStat::parse(std::string_view line) {
    const std::size_t close = line.rfind(')');
    // A line without "(" is refused too, since npos is greater than any position.
    if (close == std::string_view::npos || line.find('(') > close) {
        return std::nullopt;
    }
    // From the third field on: fields[0] is the state, fields[19] the start.
    const std::vector<std::string_view> fields = text::whiteSpaceFields(line.substr(close + 1));
    // Field n of the line has index n - 3, so the 22nd is at 19.
    constexpr std::size_t kState = 0, kParent = 1, kFlags = 6, kStart = 19;
    if (fields.size() <= kStart || fields[kState].size() != 1) {
        return std::nullopt;
    }
    LinuxProcessStat stat;
    stat.state = fields[kState].front();
    if (!parseDecimal(fields[kParent], stat.parent) || !parseDecimal(fields[kFlags], stat.flags) ||
        !parseDecimal(fields[kStart], stat.startTicks)) {
        return std::nullopt;
    }
    return stat;
}

std::optional<LinuxProcessStat> LinuxProcessStat::read(const std::string& processFolder) {
    auto text = privatefiles::read(processFolder + "/stat", kMaxStatBytes);
    if (!text) {
        return std::nullopt;
    }
    return parse(*text);
}

std::optional<unsigned long long> LinuxProcessStat::ticksSinceBoot(const std::string& procRoot) {
    auto text = privatefiles::read(procRoot + "/uptime", kMaxUptimeBytes);
    if (!text) {
        return std::nullopt;
    }
    const std::vector<std::string_view> fields = text::whiteSpaceFields(*text);
    double seconds = 0;
    // from_chars also accepts "inf" and "nan", which have no integer value to convert to below.
    if (fields.empty() || !parseDecimal(fields.front(), seconds) || !std::isfinite(seconds) ||
        seconds < 0) {
        return std::nullopt;
    }
    // At 100 ticks per second, an uptime of 12.50 gives 1250.
    return static_cast<unsigned long long>(seconds * static_cast<double>(ticksPerSecond()));
}

unsigned long long LinuxProcessStat::ticksPerSecond() {
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<unsigned long long>(ticks) : 100;
}

}  // namespace quorvel
