#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Child processes of the desktop helpers: started directly by absolute path
// (no shell, no search), the environment inherited; only capture() has a time
// limit.
struct LinuxDesktopProcess {
    struct Captured {
        int status = -1;  // the exit status; -1 when a signal ended the child
        std::string out;  // UTF-8, invalid bytes replaced
        std::string err;
        bool timedOut = false;  // stopped after its time: SIGTERM, SIGKILL kGraceSeconds later
    };
    static constexpr double kGraceSeconds = 3;

    // Standard output and standard error each through its own pipe, read to
    // the end; standard input is /dev/null. Blocks until the child ends, at
    // most timeoutSeconds (and the grace period) when given.
    // Throws std::system_error when the child cannot be started.
    static Captured capture(const std::string& executable,
                            const std::vector<std::string>& arguments,
                            std::optional<double> timeoutSeconds = std::nullopt);

    // Inherits the standard streams and waits: the exit status, -1 when a
    // signal ended the child, nothing when it could not be started.
    static std::optional<int> run(const std::string& executable,
                                  const std::vector<std::string>& arguments);

    // Starts the child with the standard streams inherited and returns at
    // once; the child is reaped in the background. False when it could not be
    // started.
    static bool start(const std::string& executable, const std::vector<std::string>& arguments);
};

}  // namespace quorvel
