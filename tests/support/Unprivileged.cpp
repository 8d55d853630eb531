#include "tests/support/Unprivileged.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

bool runningAsRoot() {
    return ::geteuid() == 0;
}

ChildOutcome runUnprivileged(const std::function<std::string()>& fn) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {false, "pipe failed"};
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {false, "fork failed"};
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (runningAsRoot()) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 ||
                ::setuid(kUnprivilegedId) != 0) {
                writeAll(fds[1], "cannot drop privileges");
                ::_exit(2);
            }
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
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {ok, output};
}

}  // namespace quorvel::testing
