/*
 * Runs a command to its end under a time limit and turns its captured output and status into a
 * string or an exception; it also looks up programs by name. A run goes through three stages:
 * start the child with its output redirected, wait while a second thread watches the time, then
 * judge the outcome. The order of the checks after the wait decides which error the caller sees.
 */
#include "linux/base/LinuxProcess.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/CaptureFolder.hpp"
#include "platform/ChildProcess.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

[[noreturn]] void throwErrno(int code, const std::string& what) {
    throw std::system_error(code, std::generic_category(), what);
}

std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty or relative TMPDIR is ignored, so the capture folder never depends on the working
    // folder.
    if (tmp != nullptr && tmp[0] == '/') {
        return tmp;
    }
    return "/tmp";
}

std::string formatSeconds(double seconds) {
    return fmt::format("{}", seconds);
}

// Waits for the child to exit while a watchdog thread stops it once it
// outlives its time. The child is reaped only after the watchdog has ended,
// so a signal can never reach a recycled process id.
struct ChildOutcome {
    int status = 0;  // exit status, or the signal number
    bool timedOut = false;
};

// The calling thread waits for the exit and the watchdog thread for the time limit. They share
// exited, guarded by the mutex, and the condition variable wakes the watchdog early.
ChildOutcome waitWithWatchdog(pid_t pid, double timeout, double grace) {
    std::mutex mutex;
    std::condition_variable changed;
    bool exited = false;
    bool fired = false;

    auto waitFor = [&](std::unique_lock<std::mutex>& lock, double seconds) {
        // Written as a negation so that NaN counts as no time at all. With a timeout of 0 the
        // child gets SIGTERM at once unless its exit is already known.
        if (!(seconds > 0)) {
            return exited;
        }
        // The cap keeps the deadline within the clock's range: 1e9 seconds are 1e18 nanoseconds,
        // and a signed 64-bit count ends near 9.2e18.
        auto limit = std::chrono::duration<double>(std::min(seconds, 1e9));
        return changed.wait_for(lock, limit, [&] { return exited; });
    };
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (waitFor(lock, timeout)) {
            return;
        }
        fired = true;
        ::kill(pid, SIGTERM);
        if (waitFor(lock, grace)) {
            return;
        }
        ::kill(pid, SIGKILL);
    });

    // WNOWAIT leaves the ended child a zombie, which keeps its process id taken while the watchdog
    // may still send a signal.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    {
        // Set under the lock, or the change could fall between the watchdog's check and its sleep,
        // and the join would last the whole timeout.
        std::lock_guard lock(mutex);
        exited = true;
    }
    changed.notify_all();
    watchdog.join();

    ChildOutcome outcome;
    // The join above makes this read safe without the lock.
    outcome.timedOut = fired;
    std::optional<int> raw = ChildProcess::wait(pid);
    outcome.status = raw ? ChildProcess::statusOrSignal(*raw) : -1;
    return outcome;
}

}  // namespace

std::string LinuxProcess::run(const std::string& executable,
                              const std::vector<std::string>& arguments, double timeout,
                              double grace) {
    CaptureFolder capture(temporaryFolder(), "QuorvelCommand-");

    pid_t pid = -1;
    {
        ChildProcess::Options options;
        // Output goes to files and not to pipes, so a child that writes a lot cannot block on a
        // full pipe while nobody reads.
        options.redirect(STDOUT_FILENO, capture.outFd())
            .redirect(STDERR_FILENO, capture.errFd())
            .cleanSignals();
        if (int rc = ChildProcess::start(executable, arguments, options, pid); rc != 0) {
            throwErrno(rc, "Could not start " + executable);
        }
    }
    ChildOutcome outcome = waitWithWatchdog(pid, timeout, grace);

    // Checked before the status, so a child that exits 0 on SIGTERM does not pass its partial
    // output off as a result.
    if (outcome.timedOut) {
        throw CommandFailure(
            fmt::format("{} timed out after {} seconds.", executable, formatSeconds(timeout)));
    }
    int error = 0;
    std::optional<std::string> out = capture.readOut(error);
    if (!out) {
        throwErrno(error, "Could not read the output of " + executable);
    }
    // This comes before the status check: a failing command with invalid output throws a
    // system_error, not a CommandFailure.
    if (!text::isValidUtf8(*out)) {
        throwErrno(EILSEQ, "The output of " + executable + " is not UTF-8 text");
    }
    if (outcome.status == 0) {
        return *out;
    }
    std::optional<std::string> err = capture.readErr(error);
    if (!err || !text::isValidUtf8(*err)) {
        err = std::string();
    }
    // Chosen by size and not by content: standard error holding just "\n\n" is still the source,
    // gives no line, and leads to the status message.
    const std::string& source = err->empty() ? *out : *err;
    std::optional<std::string> line = text::firstNonEmptyLine(source);
    throw CommandFailure(
        line ? *line : fmt::format("{} exited with status {}", executable, outcome.status));
}

std::optional<std::string> LinuxProcess::executable(std::string_view named) {
    std::vector<std::string> folders;
    const char* path = std::getenv("PATH");
    std::string_view entries = path != nullptr ? path : "";
    while (!entries.empty()) {
        std::size_t colon = entries.find(':');
        std::string_view entry = entries.substr(0, colon);
        // Skips empty and relative entries, so the result does not change with the working folder.
        if (!entry.empty() && entry.front() == '/') {
            folders.emplace_back(entry);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        entries.remove_prefix(colon + 1);
    }
    for (const char* fallback : {"/usr/bin", "/usr/local/bin", "/snap/bin", "/opt/bin",
                                 "/home/linuxbrew/.linuxbrew/bin"}) {
        folders.emplace_back(fallback);
    }
    for (const auto& folder : folders) {
        std::string candidate = folder + "/" + std::string(named);
        if (paths::isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace quorvel
