#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The fields of a /proc/<pid>/stat line that the programs read. The command
// name (the second field, in parentheses) may itself hold blanks and
// parentheses, so the fields are counted after its last ")".
struct LinuxProcessStat {
    char state = 0;                     // third field: 'R', 'S', 'Z'…
    std::int32_t parent = 0;            // fourth: the parent's process id
    unsigned long long flags = 0;       // ninth: the kernel's task flags
    unsigned long long startTicks = 0;  // 22nd: clock ticks since boot

    // The kernel's PF_EXITING task flag: the process is tearing down.
    static constexpr unsigned long long kExiting = 0x4;

    // A zombie or a dead process: it runs nothing any more.
    bool hasEnded() const { return state == 'Z' || state == 'X'; }
    bool isExiting() const { return (flags & kExiting) != 0; }

    // Nothing unless every field up to the start time is there and well formed.
    static std::optional<LinuxProcessStat> parse(std::string_view line);
    // processFolder + "/stat" (processFolder is /proc/<pid>, or a fake
    // table's) read and parsed; nothing when it cannot be read or parsed.
    static std::optional<LinuxProcessStat> read(const std::string& processFolder);

    // The table's time since boot in the ticks of startTicks, from procRoot's
    // "uptime" (procRoot is /proc, or a fake table's); nothing when it cannot
    // be read.
    static std::optional<unsigned long long> ticksSinceBoot(const std::string& procRoot);
    static unsigned long long ticksPerSecond();

    friend bool operator==(const LinuxProcessStat&, const LinuxProcessStat&) = default;
};

}  // namespace quorvel
