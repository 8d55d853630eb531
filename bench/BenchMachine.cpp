/*
 * Gives the benches load and time figures from /proc and the kernel, and a Home that points
 * process-wide variables at its folder, so a later Home redirects an earlier one's.
 */
#include "bench/BenchMachine.hpp"

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "linux/base/LinuxProcess.hpp"

namespace quorvel::bench {

std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double processStartMilliseconds() {
    constexpr int kStarts = 200;
    const auto truth = LinuxProcess::executable("true");
    if (!truth) {
        // Zero means true was not found, not that a start is free.
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kStarts; ++i) {
        LinuxProcess::run(*truth, {}, 30);
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    // Runs go one after another, so 300 ms over 200 starts gives 1.5 ms.
    return std::chrono::duration<double, std::milli>(spent).count() / kStarts;
}

double processorSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // Microseconds may sum past a second: 1.7 s user and 0.6 s system give 1 + 1.3 = 2.3.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Home::Home(const std::string& name) {
    std::string pattern = "/tmp/quorvel-bench-" + name + "-XXXXXX";
    // mkdtemp overwrites the six X's in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary home");
    }
    root_ = pattern;
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ + "/.local/state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ + "/.cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/.config").c_str(), 1);
}

Home::~Home() {
    // With an error code, remove_all reports a failed removal without throwing from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

}  // namespace quorvel::bench
