#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UserError.hpp"

namespace quorvel {

// Runs the external commands whose output or exit status matters.
struct LinuxProcess {
    // A command that did not succeed; message is written for the user.
    class CommandFailure : public UserError {
    public:
        explicit CommandFailure(const std::string& message) : UserError(message) {}
    };

    // Starts executable (an absolute path; never searched) with arguments, its
    // standard output and standard error captured in a private folder
    // "QuorvelCommand-<UUID>" (0700) of the temporary folder that exists only
    // during the call; environment, working folder and standard input are
    // inherited. Blocks the calling task thread until the child has exited;
    // never call it from a worker-queue job.
    //
    // After timeout seconds the child gets SIGTERM, grace seconds later
    // SIGKILL.
    //
    // Returns standard output unchanged on exit status 0. Throws CommandFailure
    // when the watchdog fired ("<executable> timed out after <N> seconds.",
    // whatever the child's status then was) and for any other status: the first
    // non-empty line of standard error, else of standard output, else
    // "<executable> exited with status <n>" (for a child ended by a signal, n is
    // the signal number). Throws std::system_error when the capture folder or
    // files cannot be made, the program cannot be started, or standard output
    // is not valid UTF-8.
    static std::string run(const std::string& executable, const std::vector<std::string>& arguments,
                           double timeout, double grace = kGraceSeconds);
    static constexpr double kGraceSeconds = 3;

    // The first executable regular file called named in the absolute entries
    // of PATH, then in /usr/bin, /usr/local/bin, /snap/bin, /opt/bin and
    // /home/linuxbrew/.linuxbrew/bin; nothing when there is none.
    static std::optional<std::string> executable(std::string_view named);
};

}  // namespace quorvel
