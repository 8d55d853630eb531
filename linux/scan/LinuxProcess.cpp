/*
 * Runs a program with a time limit and returns its standard output, and looks programs up by name.
 * run points the child's output at two files in a private temporary folder, starts it with
 * posix_spawn, and waits while a watchdog thread signals it if it takes too long. Only after the
 * child has been reaped are the files read and the result judged. Since the output goes to files
 * and not pipes, a child can write a lot without blocking on a reader. The helper classes release
 * descriptors, the capture folder and spawn attributes in their destructors.
 */
#include "linux/scan/LinuxProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/Uuid.hpp"

extern char** environ;

namespace quorvel {

namespace {

// How long the child has between SIGTERM and SIGKILL to finish by itself.
constexpr double kGraceSeconds = 3;

[[noreturn]] void throwErrno(int code, const std::string& what) {
    throw std::system_error(code, std::generic_category(), what);
}

std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR would depend on the working directory, so it is ignored just like an unset
    // one.
    if (tmp != nullptr && tmp[0] == '/') {
        return tmp;
    }
    return "/tmp";
}

// Sole owner of a file descriptor, where -1 stands for none. It cannot be copied, because two
// owners would close the same number twice and might hit a descriptor opened in between.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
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

// The capture folder and its two files; removed on every way out.
class CaptureFolder {
public:
    CaptureFolder() : path_(temporaryFolder() + "/QuorvelCommand-" + Uuid::random().string()) {
        // mkdir fails if the name exists, so a folder made by someone else is never reused; mode
        // 0700 keeps other users out of the captured output.
        if (::mkdir(path_.c_str(), 0700) != 0) {
            throwErrno(errno, "Could not create the folder " + path_);
        }
        created_ = true;
        out_ = std::make_unique<Descriptor>(openCapture("stdout"));
        err_ = std::make_unique<Descriptor>(openCapture("stderr"));
    }
    ~CaptureFolder() {
        // The files have to be gone before rmdir, which removes only an empty folder.
        out_.reset();
        err_.reset();
        if (created_) {
            ::unlink((path_ + "/stdout").c_str());
            ::unlink((path_ + "/stderr").c_str());
            ::rmdir(path_.c_str());
        }
    }
    CaptureFolder(const CaptureFolder&) = delete;
    CaptureFolder& operator=(const CaptureFolder&) = delete;

    int outFd() const { return out_->get(); }
    int errFd() const { return err_->get(); }

    // The whole capture file, or nothing when it cannot be read.
    std::optional<std::string> read(const char* name, int& error) const {
        // Opened anew instead of reusing outFd or errFd: those are write-only, and their file
        // offset is shared with the child, which leaves it behind the last byte written.
        Descriptor fd(::open((path_ + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.get() < 0) {
            error = errno;
            return std::nullopt;
        }
        std::string text;
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error = errno;
                return std::nullopt;
            }
            if (n == 0) {
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int openCapture(const char* name) const {
        std::string file = path_ + "/" + name;
        // O_CLOEXEC closes these originals when the child executes its program; the copies dup2
        // makes as its stdout and stderr do not inherit the flag and stay open.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            throwErrno(errno, "Could not create " + file);
        }
        return fd;
    }

    std::string path_;
    bool created_ = false;
    std::unique_ptr<Descriptor> out_;
    std::unique_ptr<Descriptor> err_;
};

bool isValidUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        std::uint32_t cp;
        // Lead bytes start at C2 because C0 and C1 could only begin overlong forms, and end at F4
        // because higher ones lie beyond U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence is cut off: E2 82 at the end of the text needs two more bytes after E2 but
        // has one.
        if (i + extra >= n) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
            // Each following byte adds six bits: E2 82 AC starts as 2, becomes 130, then 8364,
            // which is U+20AC.
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past the Unicode range: E0 80 80 would
        // decode to 0, and ED A0 80 to the surrogate D800.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// The first non-empty line of text, untrimmed.
std::optional<std::string> firstLine(const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            return text.substr(start, end - start);
        }
        // After the last line start becomes size + 1, which ends the loop. "\n\nerror\n" skips two
        // empty lines and gives "error".
        start = end + 1;
    }
    return std::nullopt;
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

ChildOutcome waitWithWatchdog(pid_t pid, double timeout) {
    std::mutex mutex;
    std::condition_variable changed;
    bool exited = false;
    bool fired = false;

    auto waitFor = [&](std::unique_lock<std::mutex>& lock, double seconds) {
        // Written as a negation so that NaN also lands here. With no time to wait, the present
        // state decides, so a timeout of 0 signals a child still running at once.
        if (!(seconds > 0)) {
            return exited;
        }
        // The cap keeps a huge or infinite timeout from overflowing when it is converted to the
        // clock's integer ticks.
        auto limit = std::chrono::duration<double>(std::min(seconds, 1e9));
        return changed.wait_for(lock, limit, [&] { return exited; });
    };
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (waitFor(lock, timeout)) {
            return;
        }
        // Stays set even if the child then ends normally on SIGTERM, so run still reports a
        // timeout. It is read only after join, when the watchdog can no longer write it.
        fired = true;
        ::kill(pid, SIGTERM);
        if (waitFor(lock, kGraceSeconds)) {
            return;
        }
        ::kill(pid, SIGKILL);
    });

    siginfo_t info{};
    // WNOWAIT reports the exit but leaves the child unreaped, which keeps its process id taken
    // while the watchdog may still signal it.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    {
        // Set under the mutex, so the change cannot slip in between the watchdog's check of exited
        // and its going to sleep, which would lose the wake-up.
        std::lock_guard lock(mutex);
        exited = true;
    }
    changed.notify_all();
    watchdog.join();

    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    ChildOutcome outcome;
    outcome.timedOut = fired;
    if (WIFEXITED(raw)) {
        outcome.status = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        // A child killed by signal 9 yields status 9; signal numbers are above zero, so run never
        // takes such an end for success.
        outcome.status = WTERMSIG(raw);
    } else {
        outcome.status = -1;
    }
    return outcome;
}

class SpawnSetup {
public:
    SpawnSetup(int outFd, int errFd) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_adddup2(&actions_, outFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, errFd, STDERR_FILENO);
        // A task thread may have signals blocked, and the programs ignore
        // SIGPIPE for themselves; the child must inherit neither.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        // posix_spawn applies the mask and the default signals set above only when these flags ask
        // for it.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

}  // namespace

// Returns stdout when the child exits with 0. The checks run in a fixed order: timeout, then
// whether stdout can be read and is UTF-8, then the exit status. Undecodable output therefore
// raises a system_error even for a command that failed, while a timeout or a non-zero status
// raises CommandFailure.
std::string LinuxProcess::run(const std::string& executable,
                              const std::vector<std::string>& arguments, double timeout) {
    CaptureFolder capture;

    std::vector<char*> argv;
    // Two more than the arguments: the program's own path in front and the null pointer that ends
    // the list. The entries borrow from executable and arguments, which outlive the spawn.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    {
        SpawnSetup setup(capture.outFd(), capture.errFd());
        int rc = ::posix_spawn(&pid, executable.c_str(), setup.actions(), setup.attributes(),
                               argv.data(), environ);
        // posix_spawn returns the error number instead of setting errno.
        if (rc != 0) {
            throwErrno(rc, "Could not start " + executable);
        }
    }
    ChildOutcome outcome = waitWithWatchdog(pid, timeout);

    if (outcome.timedOut) {
        throw CommandFailure(
            fmt::format("{} timed out after {} seconds.", executable, formatSeconds(timeout)));
    }
    int error = 0;
    std::optional<std::string> out = capture.read("stdout", error);
    if (!out) {
        throwErrno(error, "Could not read the output of " + executable);
    }
    if (!isValidUtf8(*out)) {
        throwErrno(EILSEQ, "The output of " + executable + " is not UTF-8 text");
    }
    if (outcome.status == 0) {
        return *out;
    }
    std::optional<std::string> err = capture.read("stderr", error);
    if (!err || !isValidUtf8(*err)) {
        err = std::string();
    }
    // The message is the first non-empty line of stderr, or of stdout when stderr is empty or
    // unusable. If that source has only blank lines, the exit status is reported instead.
    const std::string& source = err->empty() ? *out : *err;
    std::optional<std::string> line = firstLine(source);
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
        // Empty and relative entries would mean the working directory, so only absolute ones are
        // searched.
        if (!entry.empty() && entry.front() == '/') {
            folders.emplace_back(entry);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        entries.remove_prefix(colon + 1);
    }
    // Appended after PATH, so PATH wins when both hold the program, and these still serve when
    // PATH is unset.
    for (const char* fallback : {"/usr/bin", "/usr/local/bin", "/snap/bin", "/opt/bin",
                                 "/home/linuxbrew/.linuxbrew/bin"}) {
        folders.emplace_back(fallback);
    }
    for (const auto& folder : folders) {
        std::string candidate = folder + "/" + std::string(named);
        struct stat st {};
        // stat follows links, so a link to a program qualifies. The regular-file test is needed
        // because a searchable folder passes X_OK too.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace quorvel
