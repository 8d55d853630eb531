#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace quorvel {

// Optional diagnostic lines, appended to the file that an environment variable
// names (read on every call; a relative path is relative to the working
// folder). Unset variables or unwritable files make every call a no-op. The
// writer only appends and creates a missing file; it never replaces one.
struct LinuxThreadTrace {
    // QUORVEL_TRACE_LOG: "<label> tid=<pthread_self in decimal>\n".
    static void note(std::string_view label);
    // note() for the first call with this label in the process only, whether
    // or not the variable was set at the time.
    static void noteOnce(std::string_view label);
    // QUORVEL_SCAN_TIMING: "<label> <milliseconds>ms\n".
    static void timing(std::string_view label, std::int64_t milliseconds);

    // Whole milliseconds of wall-clock time since start, truncated toward zero.
    static std::int64_t millisecondsSince(std::chrono::system_clock::time_point start);
};

}  // namespace quorvel
