#include "tests/support/PrivateMount.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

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

PrivateTmpfs::PrivateTmpfs(const std::string& mountPoint, std::size_t megabytes)
    : mountPoint_(mountPoint) {
    if (!runningAsRoot()) {
        unavailable_ = "mounting a tmpfs needs root";
        return;
    }
    // The thread's own namespace and folder, to come back to.
    previousNamespace_.reset(::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC));
    previousFolder_.reset(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!previousNamespace_.valid() || !previousFolder_.valid()) {
        unavailable_ =
            std::string("cannot open the current mount namespace: ") + std::strerror(errno);
        return;
    }
    // Also gives this thread a file-system context of its own, so leaving the
    // namespace again is allowed even when the process has other threads.
    if (::unshare(CLONE_NEWNS) != 0) {
        unavailable_ = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        return;
    }
    const std::string options = "mode=0755,size=" + std::to_string(megabytes) + "m";
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        unavailable_ = std::string("mount tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

PrivateTmpfs::~PrivateTmpfs() {
    const bool left =
        previousNamespace_.valid() && ::setns(previousNamespace_.get(), CLONE_NEWNS) == 0;
    if (!left && mounted_) {
        // Still inside the private namespace: at least the folder is the
        // plain one again, so its owner can remove it.
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    if (left && previousFolder_.valid() && ::fchdir(previousFolder_.get()) != 0) {
        // The folder stays at the namespace's root; nothing else to do.
    }
}

}  // namespace quorvel::testing
