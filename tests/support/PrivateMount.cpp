#include "tests/support/PrivateMount.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace quorvel::testing {

namespace {

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Exit status of a child that could not set up its mount.
constexpr int kNoMount = 3;

}  // namespace

std::optional<ChildOutcome> runWithTmpfs(const std::string& mountPoint,
                                         const std::function<std::string()>& fn, std::string& why) {
    if (!runningAsRoot()) {
        why = "mounting a tmpfs needs root";
        return std::nullopt;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        why = "pipe failed";
        return std::nullopt;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        why = "fork failed";
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (::unshare(CLONE_NEWNS) != 0) {
            writeAll(fds[1], std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno));
            ::_exit(kNoMount);
        }
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "mode=0755,size=16m") != 0) {
            writeAll(fds[1], std::string("mount tmpfs: ") + std::strerror(errno));
            ::_exit(kNoMount);
        }
        int code = 0;
        std::string text;
        try {
            text = fn();
        } catch (const std::exception& e) {
            text = e.what();
            code = 1;
        } catch (...) {
            text = "unknown exception";
            code = 1;
        }
        writeAll(fds[1], text);
        ::_exit(code);
    }
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoMount) {
        why = output;
        return std::nullopt;
    }
    return ChildOutcome{WIFEXITED(status) && WEXITSTATUS(status) == 0, output};
}

}  // namespace quorvel::testing
