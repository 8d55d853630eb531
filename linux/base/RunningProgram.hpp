#pragma once

#include <string>

namespace quorvel {

// The running program's own file, as the kernel knows it: never argv[0], which
// the caller chooses freely.
struct RunningProgram {
    // The target of /proc/self/exe (links resolved); "" when it cannot be read.
    static std::string executablePath();
};

}  // namespace quorvel
