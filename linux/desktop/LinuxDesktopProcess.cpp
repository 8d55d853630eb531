/*
 * Runs child processes in three ways: with captured output and an optional time limit, with
 * inherited streams and a wait, or with inherited streams and no wait. The first two end in
 * waitFor, which reaps the child; the third leaves that to the background. The capture passes
 * through two loops, one reading the pipes and one watching for the exit, and keeps the child
 * unreaped through both because either may signal it by process id.
 */
#include "linux/desktop/LinuxDesktopProcess.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/ChildProcess.hpp"
#include "platform/Descriptor.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

// The exit status; -1 when a signal ended the child or it cannot be waited for.
int waitFor(pid_t pid) {
    std::optional<int> status = ChildProcess::wait(pid);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace

LinuxDesktopProcess::Captured LinuxDesktopProcess::capture(
    const std::string& executable, const std::vector<std::string>& arguments,
    std::optional<double> timeoutSeconds) {
    Descriptor outRead, outWrite, errRead, errWrite;
    if (!Descriptor::pipe(outRead, outWrite) || !Descriptor::pipe(errRead, errWrite)) {
        throw std::system_error(errno, std::generic_category(), "cannot create a pipe");
    }

    ChildProcess::Options options;
    options.discard(STDIN_FILENO)
        .redirect(STDOUT_FILENO, outWrite.get())
        .redirect(STDERR_FILENO, errWrite.get());
    pid_t pid = -1;
    if (int error = ChildProcess::start(executable, arguments, options, pid); error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot start " + executable);
    }
    // A pipe reports its end only when every write end is closed, so with these copies open the
    // loop below would never see it.
    outWrite.reset();
    errWrite.reset();

    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    if (timeoutSeconds) {
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(*timeoutSeconds));
    }
    // The child is not reaped before the pipes are done, so the signals
    // below always reach it and never a recycled process id.
    int signalsSent = 0;
    bool timedOut = false;

    std::string out, err;
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    // Both pipes are polled together, since a child blocked on one full pipe would never finish
    // the other. With a limit of 5 seconds and a pipe held open throughout, SIGTERM goes out at 5,
    // SIGKILL at 8, and reading stops at 11.
    while (open > 0) {
        int waitMilliseconds = -1;
        if (deadline) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                if (signalsSent == 2) {
                    break;  // a descendant still holds the pipes: stop reading
                }
                timedOut = true;
                ::kill(pid, signalsSent == 0 ? SIGTERM : SIGKILL);
                ++signalsSent;
                *deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(kGraceSeconds));
                continue;
            }
            // The cast above drops fractions: 2.7 ms left counts as 2 and waits 3, waking after
            // the deadline instead of just before it. The cap keeps the value within int; a longer
            // wait goes round again.
            waitMilliseconds = static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
        }
        int ready = ::poll(fds, 2, waitMilliseconds);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) {
                continue;
            }
            char buffer[8192];
            ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of output or a read error retires the pipe: poll ignores a negative
                // descriptor, and errRead or outRead still owns the real one.
                fds[k].fd = -1;
                --open;
            }
        }
    }
    // A child may close its pipes and go on running: its time still counts.
    while (deadline && signalsSent < 2) {
        // WNOWAIT looks without reaping. With WNOHANG the call also returns 0 while the child
        // runs, and then only the zeroed si_pid tells the two cases apart.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            break;
        }
        if (Clock::now() >= *deadline) {
            timedOut = true;
            ::kill(pid, signalsSent == 0 ? SIGTERM : SIGKILL);
            ++signalsSent;
            *deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(kGraceSeconds));
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Captured result;
    result.timedOut = timedOut;
    // A child may answer SIGTERM with an exit of its own, so timedOut can come with an ordinary
    // status.
    result.status = waitFor(pid);
    result.out = text::replacingInvalidUtf8(out);
    result.err = text::replacingInvalidUtf8(err);
    return result;
}

std::optional<int> LinuxDesktopProcess::run(const std::string& executable,
                                            const std::vector<std::string>& arguments) {
    pid_t pid = -1;
    if (ChildProcess::start(executable, arguments, ChildProcess::Options(), pid) != 0) {
        return std::nullopt;
    }
    return waitFor(pid);
}

bool LinuxDesktopProcess::start(const std::string& executable,
                                const std::vector<std::string>& arguments) {
    pid_t pid = -1;
    if (ChildProcess::start(executable, arguments, ChildProcess::Options(), pid) != 0) {
        return false;
    }
    // An ended child stays a zombie until it is waited for; its exit status does not reach the
    // caller.
    ChildProcess::reapInBackground(pid);
    return true;
}

}  // namespace quorvel
