/*
 * Forks and execs a program beside the test and follows it through /proc. The constructor returns
 * in the parent without waiting for the exec, so a test calls waitForName or waitForState before
 * it relies on the child's name or state. Both of these poll through waitFor. The destructor kills
 * the child and collects its exit status.
 */
#include "tests/support/BackgroundProcess.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/TempHome.hpp"

namespace quorvel::testing {

namespace {

// A file that cannot be opened gives an empty string, so a process that is gone reads as no text,
// not as an error.
std::string readSmall(const std::string& path) {
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

template <class Pred>
bool waitFor(double seconds, Pred pred) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        // The deadline is checked only after pred has failed, so pred runs at least once even for
        // 0 seconds, and once more after the last sleep.
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

std::string copyOfSleep(const std::string& folder, const std::string& name) {
    makeFolders(folder);
    std::string path = folder + "/" + name;
    std::string program = ::access("/usr/bin/sleep", X_OK) == 0 ? "/usr/bin/sleep" : "/bin/sleep";
    writeFile(path, readFile(program), 0755);
    // The mode given at creation can be narrowed by the umask; chmod is not subject to it.
    if (::chmod(path.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot make " + path + " executable");
    }
    return path;
}

BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const BackgroundOptions& options) {
    // argv owns the text that raw points into, and both are built before the fork because
    // allocating in the child is not async-signal-safe.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec.
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
        }
        if (options.workingFolder && ::chdir(options.workingFolder->c_str()) != 0) {
            ::_exit(126);
        }
        // The user id changes last: once root is given up, the process may no longer change its
        // groups.
        if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
                             ::setuid(*options.user) != 0)) {
            ::_exit(126);
        }
        ::signal(SIGTERM, options.ignoreTerm ? SIG_IGN : SIG_DFL);
        ::execv(program.c_str(), raw.data());
        ::_exit(127);
    }
}

BackgroundProcess::~BackgroundProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // A signal can interrupt the wait; without another try the child would stay a zombie.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

char BackgroundProcess::state() const {
    std::string stat = readSmall("/proc/" + std::to_string(pid_) + "/stat");
    // The command name may itself hold spaces and parentheses, so the last ')' ends it. In "12 (a
    // b) c) S 1" the state is two characters after that one.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) {
        return 0;
    }
    return stat[close + 2];
}

bool BackgroundProcess::waitForState(const std::string& states, double seconds) const {
    return waitFor(seconds, [&] {
        char s = state();
        return s != 0 && states.find(s) != std::string::npos;
    });
}

bool BackgroundProcess::waitForName(const std::string& name, double seconds) const {
    return waitFor(seconds, [&] {
        // The kernel ends comm with a newline and keeps at most 15 characters of the name, so a
        // longer name does not match.
        return readSmall("/proc/" + std::to_string(pid_) + "/comm") == name + "\n";
    });
}

}  // namespace quorvel::testing
