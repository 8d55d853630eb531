#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Child processes started directly by path: never through a shell, never
// searched in PATH, the arguments as a vector (argv[0] is the path), the
// environment and working folder inherited.
struct ChildProcess {
    // What the child gets besides: its standard streams and signal state.
    // Without any of these it inherits all of ours.
    class Options {
    public:
        Options();
        ~Options();
        Options(const Options&) = delete;
        Options& operator=(const Options&) = delete;

        // The child's descriptor target is a copy of fd.
        Options& redirect(int target, int fd);
        // The child's descriptor target is /dev/null: read-only for standard
        // input, write-only for anything else.
        Options& discard(int target);
        // The child starts with no signal blocked (a task thread may block
        // some) and SIGPIPE at its default action (our programs ignore it for
        // themselves); with everySignal, every signal at its default action.
        Options& cleanSignals(bool everySignal = false);
        // The child leads a session of its own, away from our terminal.
        Options& newSession();

    private:
        friend struct ChildProcess;
        posix_spawn_file_actions_t actions_;
        posix_spawnattr_t attributes_;
        short flags_ = 0;
    };

    // Starts executable with arguments. 0 with the child's id in pid, or the
    // error number when it could not be started.
    static int start(const std::string& executable, const std::vector<std::string>& arguments,
                     const Options& options, pid_t& pid);

    // Waits for the child to end, going on after EINTR: its wait status, or
    // nothing when it cannot be waited for.
    static std::optional<int> wait(pid_t pid);

    // The exit status in a wait status, or the number of the signal that
    // ended the child; -1 for anything else.
    static int statusOrSignal(int waitStatus);

    // Waits for the child on a thread of its own, so it never lingers unreaped.
    static void reapInBackground(pid_t pid);
};

}  // namespace quorvel
