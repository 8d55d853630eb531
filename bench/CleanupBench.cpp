// The clean-up's record at users' scale, in a private temporary home (HOME and
// the XDG folders point into it; nothing else is touched):
//   runs [RUNS]     permanent clean-ups of 10,000 and 30,000 entries, each with
//                   its record (LinuxCleanRun) and, for the recording's share,
//                   the same plan executed without any record, in turn; the
//                   fastest of RUNS (5) runs of each (the one other work on a
//                   busy machine disturbed least), in wall time and in the
//                   process's own processor time
//   history SCANNER the scanner's panel snapshot over a history of one record
//                   of 250,000 items: as written, and read once more after its
//                   summary was taken away (a record written by older code);
//                   then beside a clean-up still running with a journal of
//                   250,000 lines
//   kills [N]       clean-ups of N entries (3,000) ended at random points by
//                   SIGKILL, SIGHUP or SIGTERM, each followed by a history load
//                   that must list exactly the entries gone and leave nothing
//                   staged
//   run N           one recorded permanent clean-up of N entries (to profile)
// Prints each figure with its target and a verdict; exits 1 when one misses.
// bench/run-cleanup builds it and the scanner in Release and runs all three.

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/BenchMachine.hpp"
#include "core/CleanCancellation.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxCleanupJournal.hpp"
#include "linux/run/LinuxCleanRun.hpp"
#include "platform/rt/ProcessJobs.hpp"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

using bench::processorSeconds;
using bench::Timed;
using Clock = std::chrono::steady_clock;

bool missed = false;

void verdict(const char* what, double value, const char* unit, double target, bool below) {
    const bool ok = below ? value < target : value <= target;
    missed = missed || !ok;
    std::printf("  %-44s %10.2f %-3s target %s %.2f %s  %s\n", what, value, unit,
                below ? "<" : "<=", target, unit, ok ? "ok" : "MISSED");
}

// The bench's private home, with the cache its rule names.
class Home : public bench::Home {
public:
    Home() : bench::Home("cleanup") {}
    std::string cache() const { return path() + "/.cache/app"; }
    void clearHistory() const {
        std::error_code ec;
        fs::remove_all(path() + "/.local/state", ec);
        fs::remove_all(path() + "/.local/share/Trash", ec);
    }
};

const FileScanRule kRule("bench.cache", "Bench", "Bench Cache", "", {"~/.cache/app"}, true);

// entries one-byte files (and folders of folderFiles files each, every
// tenth entry, when folderFiles is given) in the cache.
void fill(const Home& home, int entries, int folderFiles = 0) {
    fs::create_directories(home.cache());
    for (int i = 0; i < entries; ++i) {
        const std::string name = home.cache() + "/e" + std::to_string(100000 + i);
        if (folderFiles > 0 && i % 10 == 0) {
            fs::create_directory(name);
            for (int f = 0; f < folderFiles; ++f) {
                std::ofstream(name + "/f" + std::to_string(f)) << 'x';
            }
        } else {
            std::ofstream(name) << 'x';
        }
    }
}

LinuxCleanupPlan planOf(const Home& home) {
    FileScanSnapshot row(kRule, {home.cache()}, 1, true);
    return LinuxCleanup::plan({row}, {kRule}, home.path(), {});
}

LinuxCleanRun::Steps steps() {
    LinuxCleanRun::Steps steps;
    steps.runCommands = nullptr;
    return steps;
}

double fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// One permanent run of entries, recorded or not.
Timed timedRun(const Home& home, int entries, bool recorded) {
    home.clearHistory();
    fill(home, entries);
    const LinuxCleanupPlan plan = planOf(home);
    const double processor = processorSeconds();
    const Clock::time_point start = Clock::now();
    if (recorded) {
        LinuxCleanRun::run({.plan = plan, .mode = CleanupMode::permanent, .home = home.path()},
                           steps());
    } else {
        LinuxCleanup::execute(plan, {.mode = CleanupMode::permanent, .home = home.path()});
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(),
            processorSeconds() - processor};
}

void runs(int count) {
    Home home;
    std::printf("Permanent clean-ups of one-byte files (fastest of %d, wall / processor):\n",
                count);
    Timed recorded[2];
    Timed plain[2];
    const int sizes[2] = {10'000, 30'000};
    for (int s = 0; s < 2; ++s) {
        std::vector<double> withWall, withCpu, withoutWall, withoutCpu;
        for (int r = 0; r < count; ++r) {
            const Timed with = timedRun(home, sizes[s], true);
            const Timed without = timedRun(home, sizes[s], false);
            withWall.push_back(with.wall);
            withCpu.push_back(with.processor);
            withoutWall.push_back(without.wall);
            withoutCpu.push_back(without.processor);
        }
        recorded[s] = {fastest(withWall), fastest(withCpu)};
        plain[s] = {fastest(withoutWall), fastest(withoutCpu)};
        std::printf("  %6d entries: %.2f s / %.2f s with its record, %.2f s / %.2f s without\n",
                    sizes[s], recorded[s].wall, recorded[s].processor, plain[s].wall,
                    plain[s].processor);
    }
    verdict("30,000 entries / 10,000 entries, wall", recorded[1].wall / recorded[0].wall, "x", 3.3,
            false);
    verdict("30,000 entries / 10,000 entries, processor",
            recorded[1].processor / recorded[0].processor, "x", 3.3, false);
    auto share = [](const Timed& with, const Timed& without, double Timed::*of) {
        return 100.0 * std::max(0.0, with.*of - without.*of) / (with.*of);
    };
    std::printf("  recording's share of 30,000 entries, wall: %.1f %%\n",
                share(recorded[1], plain[1], &Timed::wall));
    verdict("recording's share of 30,000 entries, processor",
            share(recorded[1], plain[1], &Timed::processor), "%", 10, true);
}

// Wall seconds and peak resident megabytes of the program.
std::pair<double, double> measure(const std::vector<std::string>& argv, const Home& home) {
    std::fflush(stdout);
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string homeVar = "HOME=" + home.path();
        char* env[] = {const_cast<char*>(homeVar.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"),
                       nullptr};
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            ::_exit(127);
        }
        ::execve(args[0], args.data(), env);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("  the snapshot failed (status %d)\n", status);
        missed = true;
    }
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The snapshot while a clean-up of items entries still runs: its journal
// names them all, held by the run, and its record, written a moment ago,
// lacks the last thousand.
void runningJournal(const std::string& scanner, int items) {
    Home home;
    int ready[2];
    int done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) {
        std::printf("  no pipe\n");
        missed = true;
        return;
    }
    std::fflush(stdout);
    const pid_t run = ::fork();
    if (run == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        CleanupRecord record;
        record.mode = CleanupMode::permanent;
        LinuxCleanupJournal journal(record.id, record.mode,
                                    LinuxCleanHistory::directory(home.path()), record.date);
        for (int i = 0; i < items; ++i) {
            CleanupRecord::Item item;
            item.categoryID = "go.build";
            item.categoryName = "Go Build Cache";
            item.originalPath = home.cache() + "/e" + std::to_string(1'000'000 + i);
            item.estimatedBytes = 4096;
            item.state = CleanupRecord::State::deleted;
            journal.append({.item = item.id,
                            .categoryID = item.categoryID,
                            .categoryName = item.categoryName,
                            .originalPath = item.originalPath,
                            .estimatedBytes = item.estimatedBytes});
            if (i + 1000 < items) {
                record.items.push_back(std::move(item));
            }
        }
        LinuxCleanHistory::save(record, home.path());
        const char byte = 'r';
        char ignored = 0;
        if (::write(ready[1], &byte, 1) != 1 || ::read(done[0], &ignored, 1) < 0) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) {
        std::printf("  the run did not start\n");
        missed = true;
        return;
    }
    std::uint64_t journalBytes = 0;
    for (const auto& entry : fs::directory_iterator(LinuxCleanHistory::directory(home.path()))) {
        if (entry.path().extension() == ".journal") {
            journalBytes = fs::file_size(entry.path());
        }
    }
    std::printf("Panel snapshot while a clean-up of %d entries runs (its journal %.0f MB):\n",
                items, static_cast<double>(journalBytes) / 1e6);
    auto [seconds, megabytes] = measure({scanner, "--panel-snapshot"}, home);
    verdict("snapshot beside the running journal, seconds", seconds, "s", 2, true);
    verdict("snapshot beside the running journal, peak memory", megabytes, "MB", 100, true);
    ::close(done[1]);
    ::waitpid(run, nullptr, 0);
    ::close(ready[0]);
}

void history(const std::string& scanner) {
    Home home;
    constexpr int kItems = 250'000;
    CleanupRecord record;
    // Written by a process of its own: the measured ones start from a small one.
    std::fflush(stdout);
    const pid_t writer = ::fork();
    if (writer == 0) {
        record.mode = CleanupMode::permanent;
        for (int i = 0; i < kItems; ++i) {
            CleanupRecord::Item item;
            item.categoryID = "node.npm";
            item.categoryName = "npm Cache";
            item.originalPath = home.path() + "/.npm/_cacache/content-v2/sha512/" +
                                std::to_string(1'000'000 + i) + "/0123456789abcdef0123456789abcdef";
            item.estimatedBytes = 4096;
            item.state = CleanupRecord::State::deleted;
            record.items.push_back(std::move(item));
        }
        LinuxCleanHistory::save(record, home.path());
        ::_exit(0);
    }
    ::waitpid(writer, nullptr, 0);
    const std::string folder = LinuxCleanHistory::directory(home.path());
    std::string file;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".json") {
            file = entry.path();
        }
    }
    const std::string summary = file.substr(0, file.size() - 5) + ".summary";
    std::printf("Panel snapshot over a history of one record of %d items (%.0f MB):\n", kItems,
                static_cast<double>(fs::file_size(file)) / 1e6);
    const std::vector<std::string> argv = {scanner, "--panel-snapshot"};
    auto [seconds, megabytes] = measure(argv, home);
    verdict("snapshot, seconds", seconds, "s", 2, true);
    verdict("snapshot, peak memory", megabytes, "MB", 100, true);
    std::error_code ec;
    fs::remove(summary, ec);
    auto [coldSeconds, coldMegabytes] = measure(argv, home);
    verdict("snapshot, the record without its summary, s", coldSeconds, "s", 2, true);
    verdict("snapshot, the record without its summary, MB", coldMegabytes, "MB", 100, true);
    runningJournal(scanner, kItems);
}

void kills(int entries) {
    Home home;
    constexpr int kTrials = 10;
    // As the programs end: a hang-up or a termination stops the run after
    // its current entry, a kill anywhere.
    constexpr int kSignals[] = {SIGKILL, SIGHUP, SIGTERM};
    std::mt19937 random(12345);
    // How long an uncut run of each mode takes, to spread the kills over it:
    // a Trash run takes a fraction of a permanent one.
    double fullOf[2] = {0, 0};
    for (int m = 0; m < 2; ++m) {
        home.clearHistory();
        fill(home, entries, 200);
        const Clock::time_point start = Clock::now();
        LinuxCleanRun::run({.plan = planOf(home),
                            .mode = m == 0 ? CleanupMode::permanent : CleanupMode::trash,
                            .home = home.path()},
                           steps());
        fullOf[m] = std::chrono::duration<double>(Clock::now() - start).count();
        std::error_code ec;
        fs::remove_all(home.cache(), ec);
    }
    std::printf("  uncut runs: permanent %.2f s, trash %.2f s\n", fullOf[0], fullOf[1]);
    int exact = 0;
    int uncut = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        home.clearHistory();
        std::error_code ec;
        fs::remove_all(home.cache(), ec);
        fill(home, entries, 200);
        const LinuxCleanupPlan plan = planOf(home);
        const CleanupMode mode = trial % 2 == 0 ? CleanupMode::permanent : CleanupMode::trash;
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            rt::ProcessJobs::stopOnSignals();
            // As the programs do: the run asks whether a stop signal came.
            CleanCancellation::withStopPredicate(
                [] { return rt::ProcessJobs::stopRequested(); },
                [&] {
                    LinuxCleanRun::run({.plan = plan, .mode = mode, .home = home.path()}, steps());
                });
            ::_exit(0);
        }
        const double full = fullOf[mode == CleanupMode::permanent ? 0 : 1];
        const double at = std::uniform_real_distribution<double>(0.05, 0.95)(random) * full;
        ::usleep(static_cast<useconds_t>(at * 1e6));
        // A run already over was reaped here: there is nothing to signal.
        const bool cut = ::waitpid(child, nullptr, WNOHANG) == 0;
        if (cut) {
            ::kill(child, kSignals[trial % 3]);
            ::waitpid(child, nullptr, 0);
        }
        uncut += cut ? 0 : 1;

        std::set<std::string> recorded;
        for (const CleanupRecord& saved : LinuxCleanHistory::load(home.path())) {
            for (const auto& item : saved.items) {
                if (item.state != CleanupRecord::State::failed) {
                    recorded.insert(item.originalPath);
                }
            }
        }
        std::set<std::string> gone;
        for (const auto& entry : plan.entries) {
            struct stat st {};
            if (::lstat(entry.url.c_str(), &st) != 0) {
                gone.insert(entry.url);
            }
        }
        // The load finishes what a stopped removal staged: no half folder stays.
        std::size_t staged = 0;
        for (const auto& entry : fs::directory_iterator(home.cache())) {
            staged +=
                entry.path().filename().string().rfind(LinuxCleanupJournal::kStagingPrefix, 0) == 0;
        }
        const bool same = recorded == gone && staged == 0;
        exact += same ? 1 : 0;
        std::printf(
            "  trial %d: %s, signal %d at %.2f s of %.2f s, %s: %zu of %zu entries gone, %zu on "
            "record, %zu staged%s\n",
            trial, mode == CleanupMode::permanent ? "permanent" : "trash", kSignals[trial % 3], at,
            full, cut ? "cut" : "ended before its signal", gone.size(), plan.entries.size(),
            recorded.size(), staged, same ? "" : "  MISMATCH");
    }
    std::printf(
        "Clean-ups of %d entries (every tenth a folder of 200 files) killed, hung up or "
        "terminated at random points:\n",
        entries);
    std::printf("  trials whose run had ended before its signal: %d of %d\n", uncut, kTrials);
    verdict("runs whose record missed or invented an entry, or left one staged", kTrials - exact,
            "", 0, false);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "runs") {
        runs(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
    } else if (mode == "history" && argc > 2) {
        history(argv[2]);
    } else if (mode == "kills") {
        kills(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3000);
    } else if (mode == "run" && argc > 2) {
        Home home;
        const Timed timed = timedRun(home, std::atoi(argv[2]), true);
        std::printf("%.2f s, %.2f s of processor time\n", timed.wall, timed.processor);
    } else {
        std::fputs(
            "usage: quorvel-bench-cleanup runs [RUNS] | history SCANNER | kills [N] | run N\n",
            stderr);
        return 2;
    }
    return missed ? 1 : 0;
}
