#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::testing {

struct ProgramOptions {
    // Applied over the test's own environment: a value sets, nothing unsets.
    std::vector<std::pair<std::string, std::optional<std::string>>> env{};
    // Written to the child's standard input, which is then closed; without it
    // the child reads /dev/null.
    std::optional<std::string> input{};
    std::optional<std::string> workingFolder{};
    // The child is killed (SIGKILL) after this many seconds.
    double timeoutSeconds = 60;
};

struct ProgramRun {
    int exitCode = -1;  // -1 unless the child exited normally
    int signal = 0;     // the terminating signal, 0 when it exited
    bool timedOut = false;
    std::string out;
    std::string err;

    bool exitedWith(int code) const { return signal == 0 && exitCode == code; }
};

// Runs program (a path, or a name looked up in PATH) with args, capturing
// standard output and standard error. Throws std::runtime_error when it cannot
// be started at all.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args = {},
                      const ProgramOptions& options = {});

// The actions of a PolicyKit policy file as python3 reads them, one line each:
// per action its id, "allow_any <v>", "allow_inactive <v>", "allow_active
// <v>", then "<key> <text>" for each annotation.
ProgramRun describePolicy(const std::string& policyFile);

// A program of this build: $QUORVEL_BUILD_BIN/name.
std::string builtProgram(std::string_view name);
// A file of the source tree: $QUORVEL_SOURCE_DIR/relative.
std::string sourcePath(std::string_view relative);
// The build's test copy of a root script of install/ (privileged-clean.sh,
// update-install.sh): the one that takes its tools from QUORVEL_TEST_TOOL_DIR.
std::string rootScriptTestCopy(std::string_view name);

// One line read from fd (without its newline) within `seconds`; what came
// before the deadline or the end of input otherwise.
std::string readLine(int fd, double seconds);

}  // namespace quorvel::testing
