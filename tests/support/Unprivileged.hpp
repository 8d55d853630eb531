#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorvel::testing {

// The user id the child drops to when the tests run as root ("nobody").
constexpr unsigned kUnprivilegedId = 65534;

struct ChildOutcome {
    bool ok = false;     // fn returned normally
    std::string output;  // what fn returned, or the exception text / why it failed
};

// Runs fn in a forked child in which file permissions apply: when the tests run
// as root, the child first drops to uid and gid 65534 with no supplementary
// groups; otherwise it keeps the test's own user, for whom they apply anyway.
// The fixture must be reachable by that user (a TempHome tree is). fn's result
// crosses back through a pipe; assertions inside fn do not reach the test.
ChildOutcome runUnprivileged(const std::function<std::string()>& fn);

bool runningAsRoot();

// A copy of program in folder (mode 0755), for a child that drops privileges:
// the build tree may sit below a folder other users cannot enter. folder must
// be reachable by that user (a TempHome tree is). Returns the copy's path.
std::string reachableCopy(const std::string& program, const std::string& folder);

// The shared part of such children: forks, runs prepare and then fn in the
// child and hands back its wait status and what it sent through the pipe:
// fn's result, the text of an exception fn threw (exit status 1), or what
// prepare returned as the reason it failed (exit status prepareFailed; fn
// does not run). Nothing, with the reason in why, when no child could be made.
struct ForkedChild {
    int waitStatus = 0;
    std::string output;
};
std::optional<ForkedChild> runForked(const std::function<std::optional<std::string>()>& prepare,
                                     int prepareFailed, const std::function<std::string()>& fn,
                                     std::string& why);

}  // namespace quorvel::testing
