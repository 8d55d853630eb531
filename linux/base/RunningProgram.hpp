#pragma once

#include <time.h>

#include <cstdint>
#include <string>

namespace quorvel {

// The running program's own file, as the kernel knows it: never argv[0], which
// the caller chooses freely.
struct RunningProgram {
    // The target of /proc/self/exe (links resolved); "" when it cannot be read.
    static std::string executablePath();

    // Milliseconds from this process's start, as the kernel counts it, to at
    // (a CLOCK_BOOTTIME reading); -1 when /proc/self/stat cannot be read.
    static std::int64_t millisecondsSinceStart(timespec at);
    // CLOCK_BOOTTIME now: the clock the kernel's start times count on.
    static timespec bootTimeNow();
};

}  // namespace quorvel
