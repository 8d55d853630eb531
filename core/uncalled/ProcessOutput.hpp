#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Standard output of a short child process, or nothing.
struct ProcessOutput {
    // Runs executable (a path, never looked up in PATH) with arguments; it
    // inherits the environment, working folder and standard input, and its
    // standard error goes to /dev/null. Blocks until the child ends. After
    // timeout seconds (on a clock that keeps running through suspend) a child
    // still running gets SIGTERM and, grace seconds later, SIGKILL.
    //
    // Returns the whole standard output (invalid UTF-8 replaced by U+FFFD, not
    // trimmed) when the child exited with status 0 without the watchdog having
    // stepped in; nothing when it could not be started, failed, was killed or
    // timed out. Never throws, never returns partial output. Output still held
    // open by a descendant after the child exited is taken only as far as it
    // has arrived.
    static std::optional<std::string> capture(const std::string& executable,
                                              const std::vector<std::string>& arguments,
                                              double timeout, double grace = kGraceSeconds);
    static constexpr double kGraceSeconds = 2;
};

}  // namespace quorvel
