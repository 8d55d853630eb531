#include "tests/support/PrivateProcessTable.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tests/support/Unprivileged.hpp"

namespace quorvel::testing {

namespace {

// Exit status of a child that could not make its namespaces.
constexpr int kNoNamespace = 3;

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

[[noreturn]] void runBody(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "exception: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "unknown exception";
    }
    const int code = ::testing::Test::HasFailure() ? 1 : 0;
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

// A fork copies only the calling thread: a pool that earlier tests of the
// same program started would be missing in the child, and a body that waits
// on it would wait forever.
bool hasOtherThreads() {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error) {
        return false;
    }
    return std::distance(tasks, std::filesystem::directory_iterator()) > 1;
}

}  // namespace

void inPrivateProcessTable(const std::function<void()>& body) {
    if (!runningAsRoot() || hasOtherThreads()) {
        body();
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t outer = ::fork();
    if (outer < 0) {
        body();
        return;
    }
    if (outer == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The new process-id namespace holds this process's next child.
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(kNoNamespace);
        }
        pid_t first = ::fork();
        if (first < 0) {
            ::_exit(kNoNamespace);
        }
        if (first == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
                ::_exit(kNoNamespace);
            }
            runBody(body);
        }
        const int status = waitFor(first);
        ::_exit(status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 2);
    }
    const int status = waitFor(outer);
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
        body();
        return;
    }
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test failed in its own process table (its messages are above); wait status "
        << status;
}

}  // namespace quorvel::testing
