/*
 * Runs a child program with its standard output on a pipe and collects that output under a time
 * limit, in one loop on the calling thread. Each pass first tries to reap the child, then lets a
 * passed deadline send SIGTERM or SIGKILL, and otherwise sleeps in poll and drains the pipe. The
 * collected text is returned only if the child exited with status 0 and no signal was sent from
 * here.
 */
#include "core/uncalled/ProcessOutput.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>

#include "platform/ChildProcess.hpp"
#include "platform/Descriptor.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

// Seconds on CLOCK_BOOTTIME: monotonic, and it keeps counting while the
// machine sleeps, so a suspend does not stretch the timeout.
double continuousNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Reads what is available; false once the pipe reached end of file.
bool readAvailable(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        // An empty but still open pipe gives true. Any other error gives false like end of file,
        // so the caller stops watching the descriptor.
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

}  // namespace

std::optional<std::string> ProcessOutput::capture(const std::string& executable,
                                                  const std::vector<std::string>& arguments,
                                                  double timeout, double grace) {
    Descriptor readEnd, writeEnd;
    if (!Descriptor::pipe(readEnd, writeEnd)) {
        return std::nullopt;
    }

    ChildProcess::Options options;
    options.redirect(STDOUT_FILENO, writeEnd.get())
        .discard(STDERR_FILENO)
        .cleanSignals(/*everySignal=*/true);
    pid_t pid = -1;
    int spawned = ChildProcess::start(executable, arguments, options, pid);
    // The parent must drop its own write end, or the pipe would never reach end of file.
    writeEnd.reset();
    if (spawned != 0) {
        return std::nullopt;
    }

    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
    // Without a process descriptor (old kernels) the loop polls the child.
    Descriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    // Written as a negation so that NaN also becomes 0.
    if (!(timeout > 0)) {
        timeout = 0;
    }
    // The cap keeps an infinite timeout finite for the arithmetic below.
    double deadline = continuousNow() + std::min(timeout, 1e9);
    enum class Watch { running, terminated, killed } watch = Watch::running;
    bool watchdogStepped = false;
    std::string output;
    int status = 0;
    bool lost = false;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            lost = true;  // reaped elsewhere: its status is unknown
            break;
        }
        double now = continuousNow();
        if (watch != Watch::killed && now >= deadline) {
            if (watch == Watch::running) {
                // Kept apart from the exit status, because a child may catch SIGTERM and still
                // exit with 0.
                watchdogStepped = true;
                ::kill(pid, SIGTERM);
                watch = Watch::terminated;
                // With timeout 1 and grace 0.5, SIGTERM goes out at about 1 s and SIGKILL at about
                // 1.5 s.
                deadline = now + (grace > 0 ? std::min(grace, 1e9) : 0);
            } else {
                ::kill(pid, SIGKILL);
                watch = Watch::killed;
            }
            continue;
        }
        // After SIGKILL no deadline is left, so the wait is unlimited. Rounding up turns 0.4 ms
        // left into 1 ms; rounding down would give 0 and spin until the deadline.
        int wait = watch == Watch::killed
                       ? -1
                       : static_cast<int>(std::min(std::ceil((deadline - now) * 1000), 1e9));
        pollfd polled[2];
        nfds_t count = 0;
        if (readEnd.get() >= 0) {
            polled[count++] = {readEnd.get(), POLLIN, 0};
        }
        if (pidfd.get() >= 0) {
            polled[count++] = {pidfd.get(), POLLIN, 0};
        } else {
            // Poll cannot report the child's end here, so it wakes at least every 10 ms for
            // waitpid.
            wait = wait < 0 ? 10 : std::min(wait, 10);
        }
        if (::poll(polled, count, wait) < 0 && errno != EINTR) {
            wait = 10;
            ::poll(nullptr, 0, wait);
        }
        if (readEnd.get() >= 0 && !readAvailable(readEnd.get(), output)) {
            // A pipe at end of file stays ready, so keeping it would make every later poll return
            // at once.
            readEnd.reset();
        }
    }
    // The child may have written between the last drain and its exit. The descriptor is
    // non-blocking, so this does not wait for more.
    if (readEnd.get() >= 0) {
        readAvailable(readEnd.get(), output);
    }
    if (lost || watchdogStepped || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text::replacingInvalidUtf8(output);
}

}  // namespace quorvel
