#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

// A copy of the system's sleep program called name in folder (created if
// missing), so a test can run a process with any command name. Returns its path.
std::string copyOfSleep(const std::string& folder, const std::string& name);

struct BackgroundOptions {
    std::optional<std::string> workingFolder{};
    bool ignoreTerm = false;      // SIGTERM ignored (kept across exec)
    std::optional<uid_t> user{};  // run as this user and group (needs root)
};

// A child process running beside the test; killed (SIGKILL) and reaped when
// the object goes away. Throws std::runtime_error when it cannot start.
class BackgroundProcess {
public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                      const BackgroundOptions& options = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The state letter of /proc/<pid>/stat ('R', 'S', 'Z'…); 0 once it is gone.
    char state() const;
    // Waits up to seconds until state() is one of states; true when it was.
    bool waitForState(const std::string& states, double seconds = 10) const;
    // Waits up to seconds until /proc/<pid>/comm reads name (after exec).
    bool waitForName(const std::string& name, double seconds = 10) const;

private:
    pid_t pid_ = -1;
};

}  // namespace quorvel::testing
