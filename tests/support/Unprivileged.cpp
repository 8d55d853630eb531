/*
 * Runs a function in a forked child and brings its text and wait status back to the parent through
 * a pipe. runForked is the general part; runUnprivileged passes it a step that gives up root first
 * and turns the wait status into a plain yes or no.
 */
#include "tests/support/Unprivileged.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>

#include "platform/Descriptor.hpp"

namespace quorvel::testing {

bool runningAsRoot() {
    return ::geteuid() == 0;
}

std::string reachableCopy(const std::string& program, const std::string& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    const fs::path copy = fs::path(folder) / fs::path(program).filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    // Mode 0755 lets other users read and execute the copy, whatever the mode of the source.
    fs::permissions(copy, fs::perms(0755));
    return copy.string();
}

std::optional<ForkedChild> runForked(const std::function<std::optional<std::string>()>& prepare,
                                     int prepareFailed, const std::function<std::string()>& fn,
                                     std::string& why) {
    Descriptor readEnd, writeEnd;
    if (!Descriptor::pipe(readEnd, writeEnd)) {
        why = "pipe failed";
        return std::nullopt;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        why = "fork failed";
        return std::nullopt;
    }
    if (pid == 0) {
        // The child leaves through _exit on both paths, so it never returns into the test program
        // or runs its exit handlers.
        readEnd.reset();
        if (std::optional<std::string> failed = prepare()) {
            Descriptor::writeAll(writeEnd.get(), *failed);
            ::_exit(prepareFailed);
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
        Descriptor::writeAll(writeEnd.get(), text);
        ::_exit(code);
    }
    // The parent's write end must be closed before reading, or the read would never see the end of
    // the pipe. Reading comes before waitpid because a child with more text than the pipe holds
    // would block.
    writeEnd.reset();
    ForkedChild child;
    Descriptor::readAll(readEnd.get(), child.output);
    readEnd.reset();
    // A signal can interrupt waitpid, and the wait is then repeated.
    while (::waitpid(pid, &child.waitStatus, 0) < 0 && errno == EINTR) {
    }
    return child;
}

ChildOutcome runUnprivileged(const std::function<std::string()>& fn) {
    auto dropPrivileges = []() -> std::optional<std::string> {
        // Order matters: groups and gid can be changed only while still root, so setuid comes
        // last.
        if (runningAsRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 ||
                                ::setuid(kUnprivilegedId) != 0)) {
            return "cannot drop privileges";
        }
        return std::nullopt;
    };
    std::string why;
    std::optional<ForkedChild> child = runForked(dropPrivileges, 2, fn, why);
    if (!child) {
        return {false, why};
    }
    // A child killed by a signal has no exit status and counts as failed.
    bool ok = WIFEXITED(child->waitStatus) && WEXITSTATUS(child->waitStatus) == 0;
    return {ok, child->output};
}

}  // namespace quorvel::testing
