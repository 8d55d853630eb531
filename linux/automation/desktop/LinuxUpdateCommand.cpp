/*
 * Runs update commands, either to completion with captured output or detached from the caller. run
 * sends both streams of the child into files in a fresh private folder, waits, then returns the
 * standard output or throws with a line from the error stream. start puts the child in its own
 * session with /dev/null streams and does not report how it ends. Both spawn through SpawnSetup,
 * and a failed spawn throws std::system_error.
 */
#include "linux/automation/desktop/LinuxUpdateCommand.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "linux/automation/desktop/LinuxUpdateService.hpp"
#include "linux/cleanup/LinuxPermanentRemoval.hpp"
#include "platform/Text.hpp"
#include "platform/Uuid.hpp"

extern char** environ;

namespace quorvel {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The folder and its two capture files, removed on every way out.
class WorkFolder {
public:
    explicit WorkFolder(const std::string& parent)
        : path_(parent + "/quorvel-update-command." + Uuid::random().string()) {
        // mkdir fails on a path that already exists, so the folder is always a new one. When it
        // throws, the destructor does not run and nothing found at that path is removed.
        if (::mkdir(path_.c_str(), 0700) != 0) {
            fail(errno, "Could not create the folder " + path_);
        }
    }
    ~WorkFolder() { LinuxUpdateCommand::removeFolder(path_); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    int create(const char* name) const {
        std::string file = path_ + "/" + name;
        // O_EXCL insists on a new file, and O_RDWR lets the parent read the capture back through
        // the same descriptor. O_CLOEXEC leaves the child with only its dup2 copies.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            fail(errno, "Could not create " + file);
        }
        return fd;
    }

private:
    std::string path_;
};

std::string readAll(int fd) {
    std::string text;
    // The child's copies share this file offset, which stands at the end of what it wrote, so
    // reading has to start with a rewind.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return text;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> firstNonEmptyLine(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        // Equal positions mean an empty line, which is skipped: "\n\nE: locked\n" gives "E:
        // locked". A line of spaces counts as text.
        if (end > start) {
            return text.substr(start, end - start);
        }
        start = end + 1;
    }
    return std::nullopt;
}

// The pointers refer into executable and arguments, which must outlive the spawn call.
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

// Children get a clean signal state whatever the calling thread blocks.
class SpawnSetup {
public:
    explicit SpawnSetup(short extraFlags = 0) {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
        // An empty mask unblocks all signals in the child, which would otherwise inherit the
        // calling thread's mask.
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        // An ignored signal stays ignored across exec, so SIGPIPE is set back to its default
        // action for the child.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
        ::posix_spawnattr_setflags(&attributes_,
                                   POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// The exit status, or the signal number of a child a signal ended.
int waitFor(pid_t pid) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    // A child ended by SIGKILL gives 9, the same value as a plain exit with status 9; callers only
    // learn that it was not 0.
    return WIFSIGNALED(raw) ? WTERMSIG(raw) : -1;
}

}  // namespace

std::string LinuxUpdateCommand::run(const std::string& executable,
                                    const std::vector<std::string>& arguments,
                                    const std::string& temporaryFolder) {
    // Declared before the two descriptors so that it is destroyed after them: the files are closed
    // before the folder is removed.
    WorkFolder folder(temporaryFolder);
    Fd out(folder.create("stdout"));
    Fd err(folder.create("stderr"));

    pid_t pid = -1;
    {
        SpawnSetup setup;
        ::posix_spawn_file_actions_adddup2(setup.actions(), out.get(), STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(setup.actions(), err.get(), STDERR_FILENO);
        std::vector<char*> argv = argumentVector(executable, arguments);
        int rc = ::posix_spawn(&pid, executable.c_str(), setup.actions(), setup.attributes(),
                               argv.data(), environ);
        // The error number is the return value of posix_spawn, not errno.
        if (rc != 0) {
            fail(rc, "Could not start " + executable);
        }
    }
    // Waiting before reading cannot stall the child here, since files, unlike pipes, do not fill
    // up while nobody reads.
    int status = waitFor(pid);

    std::string output = readAll(out.get());
    // Output that is not valid UTF-8 is dropped as a whole, yet the exit status alone decides
    // between success and failure.
    if (!text::isValidUtf8(output)) {
        output.clear();
    }
    if (status == 0) {
        return output;
    }
    // The first non-empty error line becomes the message. With an empty error stream and status
    // 100 it reads "Update command exited with status 100."
    std::optional<std::string> line = firstNonEmptyLine(readAll(err.get()));
    throw LinuxUpdateService::UpdateError::commandFailed(
        line ? *line : "Update command exited with status " + std::to_string(status) + ".");
}

void LinuxUpdateCommand::start(const std::string& executable,
                               const std::vector<std::string>& arguments) {
    // A session of its own separates the child from the caller's controlling terminal and process
    // group.
    SpawnSetup setup(POSIX_SPAWN_SETSID);
    // With all three streams on /dev/null the child neither reads the caller's input nor keeps its
    // output pipes open.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        ::posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null",
                                           fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    std::vector<char*> argv = argumentVector(executable, arguments);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, executable.c_str(), setup.actions(), setup.attributes(),
                           argv.data(), environ);
    if (rc != 0) {
        fail(rc, "Could not start " + executable);
    }
    // Reaps the child whenever it ends; its status is discarded.
    std::thread([pid] { waitFor(pid); }).detach();
}

// Runs inside ~WorkFolder, where an escaping exception would end the program, so a std::exception
// from the removal stops here.
void LinuxUpdateCommand::removeFolder(const std::string& path) {
    try {
        LinuxPermanentRemoval::remove(path);
    } catch (const std::exception&) {
        // Nothing a user could act on; a leftover in a temporary folder is harmless.
    }
}

}  // namespace quorvel
