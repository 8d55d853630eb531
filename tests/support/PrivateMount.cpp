#include "tests/support/PrivateMount.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

namespace quorvel::testing {

namespace {

// Exit status of a child that could not set up its mount.
constexpr int kNoMount = 3;

}  // namespace

std::optional<ChildOutcome> runWithTmpfs(const std::string& mountPoint,
                                         const std::function<std::string()>& fn, std::string& why) {
    if (!runningAsRoot()) {
        why = "mounting a tmpfs needs root";
        return std::nullopt;
    }
    auto mountTmpfs = [&mountPoint]() -> std::optional<std::string> {
        if (::unshare(CLONE_NEWNS) != 0) {
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        }
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "mode=0755,size=16m") != 0) {
            return std::string("mount tmpfs: ") + std::strerror(errno);
        }
        return std::nullopt;
    };
    std::optional<ForkedChild> child = runForked(mountTmpfs, kNoMount, fn, why);
    if (!child) {
        return std::nullopt;
    }
    const int status = child->waitStatus;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoMount) {
        why = child->output;
        return std::nullopt;
    }
    return ChildOutcome{WIFEXITED(status) && WEXITSTATUS(status) == 0, child->output};
}

}  // namespace quorvel::testing
