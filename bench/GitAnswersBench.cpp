// The kept Git answers at users' scale, each case in a private temporary home
// (HOME and the XDG folders point into it; nothing else is touched):
//   alternate SCANNER [N]  the scanner's panel snapshot (the tray's) on a home
//                          of N projects (10,000), each its own Git repository,
//                          run in turn by two programs that find different gits
//                          (one in ~/.local/bin, one elsewhere), three runs
//                          each: the git starts and seconds of every run
//   snapshots SCANNER [N]  the first panel snapshot on a home of N such
//                          projects (30,000) against the second
//   file [N…]              the answers of N repositories (10,000, 50,000 and
//                          100,000 of a home's shape) saved to the file and
//                          loaded back as each run does: its size, every one
//                          read back, the processor time of each, and the
//                          instructions per repository of the largest against
//                          the smallest (counted by callgrind, when valgrind is
//                          there)
// Prints each figure with its target and a verdict, beside the load; exits 1
// when one misses. bench/run-git-answers builds it in Release and runs them
// all.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchMachine.hpp"
#include "linux/base/LinuxProcess.hpp"
#include "linux/projects/LinuxGitListings.hpp"
#include "linux/projects/LinuxGitProgram.hpp"
#include "platform/Paths.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

using Clock = std::chrono::steady_clock;

bool missed = false;

void check(const std::string& what, double value, const std::string& relation, double target,
           const char* unit = "") {
    const bool ok = relation == "<=" ? value <= target : value >= target;
    missed = missed || !ok;
    std::printf("  %-50s %12.2f %-2s (target %s %.2f)  %s\n", what.c_str(), value, unit,
                relation.c_str(), target, ok ? "ok" : "MISSED");
}

void put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

std::size_t countLines(const std::string& path) {
    std::ifstream in(path);
    return static_cast<std::size_t>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// A home of count Node projects, each its own Git repository (one file
// tracked) with a node_modules, and two gits that note each start in their
// own log before running the real one.
struct GitHome {
    bench::Home home;
    std::string real;
    struct Git {
        std::string folder;
        std::string log;
    };
    Git local, other;

    GitHome(const std::string& name, int count) : home(name) {
        real = LinuxProcess::executable("git").value_or("");
        if (real.empty()) {
            std::printf("  git is needed\n");
            missed = true;
            return;
        }
        const std::string root = home.path() + "/Projects";
        const std::string templateProject = home.path() + "/template";
        put(templateProject + "/package.json", "{}\n");
        LinuxProcess::run(real, {"-C", templateProject, "init", "-q", "--template="}, 60);
        LinuxProcess::run(real, {"-C", templateProject, "add", "package.json"}, 60);
        for (int p = 0; p < count; ++p) {
            const std::string project = root + "/app" + std::to_string(100000 + p);
            put(project + "/package.json", "{}\n");
            put(project + "/node_modules/dep/index.js", "x\n");
            fs::copy(templateProject + "/.git", project + "/.git", fs::copy_options::recursive);
        }
        fs::remove_all(templateProject);
        local = counting(home.path() + "/.local/bin", home.path() + "/local-git-starts");
        other = counting(home.path() + "/opt/git/bin", home.path() + "/other-git-starts");
    }

    Git counting(const std::string& folder, const std::string& log) const {
        put(folder + "/git", "#!/bin/sh\necho x >> '" + log + "'\nexec '" + real + "' \"$@\"\n");
        fs::permissions(folder + "/git", fs::perms::owner_all);
        return {folder, log};
    }

    // Seconds of one panel snapshot of the scanner run with git's folder first
    // on PATH, in an environment of the home alone, and the git starts it made.
    std::pair<double, std::size_t> snapshot(const std::string& scanner, const Git& git) const {
        fs::remove(git.log);
        std::vector<std::string> environment = {
            "HOME=" + home.path(), "PATH=" + git.folder + ":/usr/bin:/bin", "GIT_CONFIG_NOSYSTEM=1",
            "XDG_RUNTIME_DIR=" + home.path() + "/.runtime"};
        fs::create_directories(home.path() + "/.runtime");
        fs::permissions(home.path() + "/.runtime", fs::perms::owner_all);
        std::vector<char*> envp;
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string program = scanner;
        std::string mode = "--panel-snapshot";
        char* argv[] = {program.data(), mode.data(), nullptr};
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::fflush(stdout);
        const auto start = Clock::now();
        pid_t child = 0;
        int status = -1;
        if (::posix_spawn(&child, argv[0], &actions, nullptr, argv, envp.data()) == 0) {
            ::waitpid(child, &status, 0);
        }
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        ::posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("  the snapshot failed (status %d)\n", status);
            missed = true;
        }
        return {took, countLines(git.log)};
    }
};

void alternate(const std::string& scanner, int count) {
    std::printf(
        "Two programs that find different gits take turns, panel snapshots on %d Git "
        "projects:\n",
        count);
    GitHome h("git-alternate", count);
    if (h.real.empty()) {
        return;
    }
    std::size_t laterStarts = 0;
    double firstSeconds = 0;
    double laterSeconds = 0;
    for (int round = 0; round < 3; ++round) {
        for (const auto* git : {&h.local, &h.other}) {
            const auto [took, starts] = h.snapshot(scanner, *git);
            std::string shown = "~";
            shown += git->folder.substr(h.home.path().size());
            std::printf("    run %d, the git in %-40s %8.2f s %8zu git starts\n", round + 1,
                        shown.c_str(), took, starts);
            if (round == 0) {
                firstSeconds = std::max(firstSeconds, took);
            } else {
                laterStarts = std::max(laterStarts, starts);
                laterSeconds = std::max(laterSeconds, took);
            }
        }
    }
    check("git starts, a program's later run (most)", static_cast<double>(laterStarts), "<=", 0);
    std::printf("  %-50s %12.2f s, its first %.2f s\n", "a program's later run (slowest)",
                laterSeconds, firstSeconds);
}

void snapshots(const std::string& scanner, int count) {
    std::printf("The first panel snapshot on %d Git projects, then the second:\n", count);
    GitHome h("git-snapshots", count);
    if (h.real.empty()) {
        return;
    }
    const auto [first, firstStarts] = h.snapshot(scanner, h.local);
    const auto [second, secondStarts] = h.snapshot(scanner, h.local);
    std::error_code ec;
    const auto bytes = fs::file_size(LinuxGitListings::filePath(h.home.path()), ec);
    std::printf("  %-50s %12.2f s  %zu git starts\n", "the first", first, firstStarts);
    std::printf("  %-50s %12.2f s  its file %.1f MB\n", "the second", second,
                ec ? 0.0 : static_cast<double>(bytes) / 1e6);
    check("git starts, the second", static_cast<double>(secondStarts), "<=", 0);
    check("the second / the first", second / first, "<=", 0.25, "x");
}

// The answers of count repositories of a home's shape, as one program gives them.
void keepRepositories(const std::string& home, const LinuxGitProgram& git, std::uint64_t count) {
    for (std::uint64_t r = 0; r < count; ++r) {
        const std::string repository =
            home + "/Projects/client-work/some-project-name-" + std::to_string(r);
        LinuxGitIndex index{repository + "/.git",
                            66305,
                            123'456'789 + r,
                            66305,
                            223'456'789 + r,
                            48'213 + static_cast<std::int64_t>(r % 1000),
                            1'712'345'678'123'456'789 + static_cast<std::int64_t>(r),
                            1'712'345'678'223'456'789 + static_cast<std::int64_t>(r)};
        std::vector<std::string> tracked;
        if (r % 50 == 0) {
            tracked = {"build"};
        }
        LinuxGitListings::keep(repository, git, {repository, index, std::move(tracked)});
    }
}

// A save of count repositories' answers and a load of them back, as one
// run of a program makes them, in home; false when there is no git.
bool saveAndLoad(const std::string& home, int count) {
    const auto git = LinuxGitProgram::of(LinuxProcess::executable("git").value_or(""));
    if (!git) {
        return false;
    }
    LinuxGitListings::forgetAll();
    keepRepositories(home, *git, static_cast<std::uint64_t>(count));
    std::error_code ec;
    fs::remove(LinuxGitListings::filePath(home), ec);
    LinuxGitListings::save(home);
    LinuxGitListings::forgetAll();
    LinuxGitListings::load(home);
    return true;
}

// The instructions of a save and a load of count repositories' answers, as
// callgrind counts them in a run of this program under it (which other
// work on the machine does not disturb); nothing without valgrind.
std::optional<double> instructions(const std::string& home, int count) {
    const std::string out = home + "/callgrind-" + std::to_string(count);
    std::vector<std::string> args = {"valgrind",
                                     "--tool=callgrind",
                                     "--callgrind-out-file=" + out,
                                     "--collect-atstart=no",
                                     "--toggle-collect=quorvel::LinuxGitListings::save(*",
                                     "--toggle-collect=quorvel::LinuxGitListings::load(*",
                                     fs::read_symlink("/proc/self/exe").string(),
                                     "file-pass",
                                     std::to_string(count)};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int status = -1;
    if (::posix_spawnp(&child, "valgrind", &actions, nullptr, argv.data(), environ) == 0) {
        ::waitpid(child, &status, 0);
    }
    ::posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && line.rfind("totals: ", 0) == 0) {
            return std::stod(line.substr(8));
        }
    }
    return std::nullopt;
}

void file(const std::vector<int>& counts) {
    constexpr int kRepeats = 3;
    std::printf(
        "The answers of many repositories saved and loaded as a run does (fastest of %d, "
        "processor time):\n",
        kRepeats);
    bench::Home home("git-file");
    const std::string path = LinuxGitListings::filePath(home.path());
    for (const int count : counts) {
        double took = 1e9;
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            const double start = bench::processorSeconds();
            if (!saveAndLoad(home.path(), count)) {
                std::printf("  git is needed\n");
                missed = true;
                return;
            }
            took = std::min(took, bench::processorSeconds() - start);
        }
        std::ifstream in(path);
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        const std::size_t read =
            LinuxGitListings::parse(text, home.path()).value_or(LinuxGitListings::Table{}).size();
        std::printf(
            "  %7d repositories: %6.1f MB (%.0f bytes each); kept, saved "
            "and loaded in %.3f s (%.2f us each)\n",
            count, static_cast<double>(text.size()) / 1e6, static_cast<double>(text.size()) / count,
            took, took * 1e6 / count);
        if (count >= 50'000) {
            check("repositories read back of " + std::to_string(count), static_cast<double>(read),
                  ">=", count);
        }
    }
    LinuxGitListings::forgetAll();
    // Linear: the same instructions per repository for many as for few.
    const int few = *std::min_element(counts.begin(), counts.end());
    const int many = *std::max_element(counts.begin(), counts.end());
    if (few == many) {
        return;
    }
    const auto fewCount = instructions(home.path(), few);
    const auto manyCount = instructions(home.path(), many);
    if (!fewCount || !manyCount) {
        std::printf("  instructions per repository: not counted (valgrind is needed)\n");
        return;
    }
    std::printf("  %-50s %12.0f at %d, %.0f at %d\n", "instructions per repository",
                *fewCount / few, few, *manyCount / many, many);
    check("instructions per repository, " + std::to_string(many) + " / " + std::to_string(few),
          (*manyCount / many) / (*fewCount / few), "<=", 1.15, "x");
}

int usage() {
    std::fprintf(stderr,
                 "usage: quorvel-bench-git-answers alternate SCANNER [N]\n"
                 "       quorvel-bench-git-answers snapshots SCANNER [N]\n"
                 "       quorvel-bench-git-answers file [N...]\n"
                 "       quorvel-bench-git-answers file-pass N   (one save and load, for "
                 "callgrind)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "file-pass") {
        return saveAndLoad(paths::homeFolder(), std::stoi(args[1])) ? 0 : 1;
    }
    if (args.empty()) {
        return usage();
    }
    std::printf("load average %s\n", bench::load().c_str());
    if ((args[0] == "alternate" || args[0] == "snapshots") &&
        (args.size() == 2 || args.size() == 3)) {
        const bool alternating = args[0] == "alternate";
        const int count = args.size() == 3 ? std::stoi(args[2]) : alternating ? 10'000 : 30'000;
        alternating ? alternate(args[1], count) : snapshots(args[1], count);
    } else if (args[0] == "file") {
        std::vector<int> counts;
        for (std::size_t i = 1; i < args.size(); ++i) {
            counts.push_back(std::stoi(args[i]));
        }
        file(counts.empty() ? std::vector<int>{10'000, 50'000, 100'000} : counts);
    } else {
        return usage();
    }
    return missed ? 1 : 0;
}
