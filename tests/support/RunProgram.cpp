/*
 * Starts a program with a chosen environment, folder and standard streams, and collects what it
 * prints and how it ended. runProgram prepares the pipes and spawn settings, then one poll loop
 * feeds the input and drains both outputs until they close or the deadline passes, and last the
 * child is reaped. The path helpers build on variables of the test's environment, and readLine
 * takes single lines from a descriptor the caller holds.
 */
#include "tests/support/RunProgram.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "platform/Descriptor.hpp"

extern char** environ;

namespace quorvel::testing {

namespace {

// Monotonic, so setting the system clock cannot move a deadline. 12 s and 500000000 ns give 12.5.
double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Pipe {
    Descriptor read, write;
    Pipe() {
        if (!Descriptor::pipe(read, write)) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
    }
};

// Empty counts as unset: otherwise builtProgram("x") would quietly become "/x".
std::string envValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') {
        throw std::runtime_error(std::string(name) + " is not set (run the test through ctest)");
    }
    return value;
}

}  // namespace

std::string builtProgram(std::string_view name) {
    return envValue("QUORVEL_BUILD_BIN") + "/" + std::string(name);
}

std::string sourcePath(std::string_view relative) {
    return envValue("QUORVEL_SOURCE_DIR") + "/" + std::string(relative);
}

std::string rootScriptTestCopy(std::string_view name) {
    // Programs land in <build>/bin, the test copies in <build>/tests/root-scripts.
    std::filesystem::path bin(envValue("QUORVEL_BUILD_BIN"));
    // "/b/bin" gives "/b/tests/root-scripts/<name>". The variable must not end in a slash, since
    // parent_path would then strip only that slash.
    return (bin.parent_path() / "tests" / "root-scripts" / name).string();
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options) {
    // Writing to a child that stopped reading must not kill the test.
    ::signal(SIGPIPE, SIG_IGN);

    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // Split at the first '=', so "A=b=c" is A with the value "b=c".
        auto eq = entry.find('=');
        if (eq != std::string::npos) {
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    // Applied in order: for a name given twice the last pair wins.
    for (const auto& [name, value] : options.env) {
        if (value) {
            env[name] = *value;
        } else {
            env.erase(name);
        }
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : env) {
        envStrings.push_back(name + "=" + value);
    }
    // Pointers are taken only once envStrings is complete, because a growing vector moves its
    // strings and would leave them dangling. The same holds for argv below.
    std::vector<char*> envp;
    for (auto& s : envStrings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);

    // By convention argv[0] is the program itself, so args start at argv[1].
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input) {
        posix_spawn_file_actions_adddup2(&actions, in.read.get(), STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
    if (options.workingFolder) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder->c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec. Without this the child would inherit the
    // SIG_IGN set above and not die from writing to a closed pipe.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The signal mask is inherited too, so the child starts with nothing blocked.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int rc = program.find('/') != std::string::npos
                 ? posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data())
                 : posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
    // The child has its own copies of these ends. If this process kept a write end open, reading
    // the outputs would never reach end of file.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    if (!options.input) {
        in.write.reset();
    }

    ProgramRun run;
    // A view into options.input, which outlives the call. It shrinks from the front as the child
    // takes the bytes.
    std::string_view pending = options.input ? std::string_view(*options.input) : "";
    if (options.input && pending.empty()) {
        in.write.reset();
    }
    double deadline = monotonicSeconds() + options.timeoutSeconds;
    // Ends when both outputs reach end of file, not when the child exits: a process it left behind
    // that still holds one keeps the loop going until the deadline.
    while (out.read.valid() || err.read.valid()) {
        std::vector<pollfd> fds;
        if (out.read.valid()) {
            fds.push_back({out.read.get(), POLLIN, 0});
        }
        if (err.read.valid()) {
            fds.push_back({err.read.get(), POLLIN, 0});
        }
        if (in.write.valid()) {
            fds.push_back({in.write.get(), POLLOUT, 0});
        }
        double left = deadline - monotonicSeconds();
        if (left <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // The extra millisecond rounds up: 0.0004 s left would otherwise become 0 and make poll
        // return at once, over and over.
        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // After an interrupted poll the revents are still 0 from their initialisation, so nothing
        // is read and the loop polls again.
        for (const auto& p : fds) {
            if (p.revents == 0) {
                continue;
            }
            if (p.fd == in.write.get()) {
                ssize_t n = ::write(p.fd, pending.data(), pending.size());
                if (n > 0) {
                    pending.remove_prefix(static_cast<std::size_t>(n));
                }
                // A failed write, such as EPIPE from a child that closed its input, drops the rest
                // of the input without failing the run.
                if (n < 0 || pending.empty()) {
                    in.write.reset();
                }
                continue;
            }
            char buffer[65536];
            ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            std::string& sink = p.fd == out.read.get() ? run.out : run.err;
            if (n > 0) {
                sink.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                if (p.fd == out.read.get()) {
                    out.read.reset();
                } else {
                    err.read.reset();
                }
            }
        }
    }
    // After a timeout the input may still be open.
    in.write.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed at the deadline shows signal SIGKILL and keeps exitCode -1.
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

// With -c python3 puts "-c" in sys.argv[0], so the file is sys.argv[1]. A missing default is
// printed as None.
ProgramRun describePolicy(const std::string& policyFile) {
    const char* const reader = R"(
import sys, xml.etree.ElementTree as tree
for action in tree.parse(sys.argv[1]).getroot().iter('action'):
    print(action.get('id'))
    for kind in ('allow_any', 'allow_inactive', 'allow_active'):
        print(kind, action.findtext('defaults/' + kind))
    for note in action.iter('annotate'):
        print(note.get('key'), note.text)
)";
    return runProgram("python3", {"-c", reader, policyFile});
}

// Reads one byte at a time, so what follows the newline stays in fd for the next call.
std::string readLine(int fd, double seconds) {
    using Clock = std::chrono::steady_clock;
    std::string line;
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        // Waits in slices of 100 ms and checks the deadline between them, so a call may overrun by
        // about one slice: 0.25 s can take 0.3 s.
        if (poll(&pfd, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (read(fd, &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
    return line;
}

}  // namespace quorvel::testing
