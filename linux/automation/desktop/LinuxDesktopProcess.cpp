/*
 * Starts other programs with posix_spawn in three ways: capture collects both output streams and
 * the exit status, run waits for the status alone, and start returns at once. All three build
 * their arguments through argumentVector and reap the child through waitFor, start doing so on a
 * detached thread. The executable is used as a path, with no search through PATH, and the child
 * inherits this process's environment.
 */
#include "linux/automation/desktop/LinuxDesktopProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include <unicode/unistr.h>

extern char** environ;

namespace quorvel {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The pointers borrow from executable and arguments, so both must stay alive and unchanged until
// the spawn returns. The closing nullptr marks the end of the list for posix_spawn.
std::vector<char*> argumentVector(const std::string& executable,
                                  const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Retries when a signal interrupts the wait. A child ended by a signal has no exit status and
// gives -1, as does a failed wait.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string validUtf8(const std::string& bytes) {
    std::string out;
    // The round trip through UTF-16 replaces malformed bytes with U+FFFD, so callers receive valid
    // UTF-8.
    icu::UnicodeString::fromUTF8(bytes).toUTF8String(out);
    return out;
}

}  // namespace

LinuxDesktopProcess::Captured LinuxDesktopProcess::capture(
    const std::string& executable, const std::vector<std::string>& arguments) {
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the original pipe ends out of the child; the copies made by dup2 on 1 and 2
    // lose the flag and survive the exec.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create a pipe");
    }
    // Wrapped before the second pipe is made, so that a failure there still closes these two.
    Fd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create a pipe");
    }
    Fd errRead(errPipe[0]), errWrite(errPipe[1]);

    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), outWrite.get(), 1);
    ::posix_spawn_file_actions_adddup2(actions.get(), errWrite.get(), 2);
    std::vector<char*> argv = argumentVector(executable, arguments);
    pid_t pid = -1;
    int error =
        ::posix_spawn(&pid, executable.c_str(), actions.get(), nullptr, argv.data(), environ);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot start " + executable);
    }
    // The parent must drop its write ends, or the reads below would never see the end of the
    // streams.
    outWrite.reset();
    errWrite.reset();

    std::string out, err;
    // Both pipes are polled together because a child that fills one while the parent reads only
    // the other would block forever.
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int k = 0; k < 2; ++k) {
            // Any event leads to a read, also a bare hang-up, since that read returns the 0 that
            // closes the stream.
            if (fds[k].fd < 0 || fds[k].revents == 0) {
                continue;
            }
            char buffer[8192];
            ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll ignores negative descriptors, which retires this pipe; the descriptor
                // itself is still closed by its Fd.
                fds[k].fd = -1;
                --open;
            }
        }
    }
    Captured result;
    // Reaped after the pipes are drained: waiting first could hang on a child blocked by a full
    // pipe.
    result.status = waitFor(pid);
    result.out = validUtf8(out);
    result.err = validUtf8(err);
    return result;
}

std::optional<int> LinuxDesktopProcess::run(const std::string& executable,
                                            const std::vector<std::string>& arguments) {
    std::vector<char*> argv = argumentVector(executable, arguments);
    pid_t pid = -1;
    // Without file actions the child shares this process's standard streams.
    if (::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    return waitFor(pid);
}

bool LinuxDesktopProcess::start(const std::string& executable,
                                const std::vector<std::string>& arguments) {
    std::vector<char*> argv = argumentVector(executable, arguments);
    pid_t pid = -1;
    if (::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    // The thread exists to reap the child, which would otherwise stay a zombie until this process
    // ends.
    std::thread([pid] { waitFor(pid); }).detach();
    return true;
}

}  // namespace quorvel
