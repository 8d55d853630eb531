/*
 * Starts programs through posix_spawn and turns their wait status into a plain number. Options
 * gathers file actions and attributes before start, which hands them over unchanged; the caller
 * then passes the pid either to wait or to reapInBackground, not to both, since a child can be
 * reaped only once.
 */
#include "platform/ChildProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace quorvel {

ChildProcess::Options::Options() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
}

ChildProcess::Options::~Options() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
}

// The copy made by dup2 loses close-on-exec, so a descriptor opened with O_CLOEXEC still reaches
// the child under the target number. The actions run in the child in the order they were added.
ChildProcess::Options& ChildProcess::Options::redirect(int target, int fd) {
    ::posix_spawn_file_actions_adddup2(&actions_, fd, target);
    return *this;
}

ChildProcess::Options& ChildProcess::Options::discard(int target) {
    ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null",
                                       target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    return *this;
}

ChildProcess::Options& ChildProcess::Options::cleanSignals(bool everySignal) {
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t defaults;
    if (everySignal) {
        sigfillset(&defaults);
    } else {
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
    }
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    // setflags replaces the whole set, so flags_ gathers the bits; cleanSignals and newSession can
    // then be combined in either order.
    flags_ |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    ::posix_spawnattr_setflags(&attributes_, flags_);
    return *this;
}

ChildProcess::Options& ChildProcess::Options::newSession() {
    flags_ |= POSIX_SPAWN_SETSID;
    ::posix_spawnattr_setflags(&attributes_, flags_);
    return *this;
}

int ChildProcess::start(const std::string& executable, const std::vector<std::string>& arguments,
                        const Options& options, pid_t& pid) {
    std::vector<char*> argv;
    // Two places more than the arguments: the path as argv[0] and the closing null pointer. The
    // pointers borrow from the caller's strings, which outlive the spawn call.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return ::posix_spawn(&pid, executable.c_str(), &options.actions_, &options.attributes_,
                         argv.data(), environ);
}

std::optional<int> ChildProcess::wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    return status;
}

// An exit status and a signal number can coincide: exit 15 and death by SIGTERM both give 15.
int ChildProcess::statusOrSignal(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    return WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : -1;
}

void ChildProcess::reapInBackground(pid_t pid) {
    // The thread is detached, so the wait result is dropped and the caller is not held up.
    std::thread([pid] { wait(pid); }).detach();
}

}  // namespace quorvel
