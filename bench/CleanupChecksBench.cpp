// The checks a clean-up makes before each entry, and the project checks of
// the tray's snapshot, at users' scale, in a private temporary home (HOME and
// the XDG folders point into it; nothing else is touched):
//   apps [RUNS]      permanent Quick Clean-style runs (plan, then LinuxCleanRun
//                    with its record) of 1,500 folders of ~/.cache/go-build,
//                    whose rule names processes, with 300 more processes
//                    running, against the same folders of a rule that names
//                    none; the fastest of RUNS (3) of each, in turn, in wall
//                    and in the process's own processor time
//   projects [N [RUNS]]
//                    a permanent run of N×10 entries (30,000) over N project
//                    roots (3,000), each project its own Git repository,
//                    planned after the scan's checks as the window does, in
//                    entries per second, and against the same entries run
//                    without project checks; the fastest of RUNS (3) of each,
//                    in turn, in wall and in the process's own processor time
//   snapshots SCANNER [N]
//                    the scanner's panel snapshot (the tray's, every 900 s) on
//                    a home of N projects (5,000), each its own Git
//                    repository, 3/4 Node projects with 15 packages in
//                    node_modules, 1/4 Rust with target: the first one (no
//                    kept Git answers) against the second, fastest of 3 of
//                    each in turn; then how many times git starts in a second
//                    one, and in one after a single index changed
//   started [N]      permanent runs over the node_modules of N projects (300),
//                    each its own Git repository, in which a python3 starts in
//                    the last project once the run is under way (directly, and
//                    through a shell, as a terminal starts it): that project's
//                    folder must be left whole and its record must say why
//   soak [N [PACKAGES [FILES]]]
//                    a permanent run over the node_modules of N Git projects
//                    (1,000; PACKAGES packages of FILES files each, 10 and 1),
//                    as the window's clean-up runs it (plan, then
//                    LinuxCleanRun), with 30 processes started or moved 15
//                    projects ahead of it, ten of each kind: sh -c "exec
//                    python3 …", a shell's forked child running python3, and
//                    a python3 already working in the home that changes its
//                    folder into the project (as make -C does): how many of
//                    their projects were cleaned anyway, of those each reached
//                    in time (the project before it still whole)
// Prints each figure with its target and a verdict, beside what starting a
// process costs on this machine and its load; exits 1 when one misses.
// bench/run-cleanup builds it in Release and runs them all.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMachine.hpp"
#include "linux/base/LinuxProcess.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/projects/LinuxGitListings.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/run/LinuxCleanRun.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Environment.hpp"
#include "platform/Paths.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

using bench::processorSeconds;
using bench::Timed;
using Clock = std::chrono::steady_clock;

bool missed = false;

void verdict(const char* what, double value, const char* unit, const char* relation,
             double target) {
    const bool ok = std::string(relation) == "<=" ? value <= target : value >= target;
    missed = missed || !ok;
    std::printf("  %-52s %10.2f %-3s target %s %.2f %s  %s\n", what, value, unit, relation, target,
                unit, ok ? "ok" : "MISSED");
}

void printMachine() {
    std::printf("load average %s; a process start costs %.1f ms (200 runs of true)\n",
                bench::load().c_str(), bench::processStartMilliseconds());
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

LinuxCleanRun::Steps steps() {
    LinuxCleanRun::Steps steps;
    steps.runCommands = nullptr;
    return steps;
}

// Processes of the user that run nothing, ended with the object.
class Sleepers {
public:
    explicit Sleepers(int count) {
        char sleep[] = "/bin/sleep";
        char duration[] = "3600";
        char* argv[] = {sleep, duration, nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (::posix_spawn(&pid, sleep, nullptr, nullptr, argv, environ) == 0) {
                pids_.push_back(pid);
            }
        }
    }
    ~Sleepers() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
        }
        for (pid_t pid : pids_) {
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::size_t size() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

// One permanent run of rule's folders, planned as Quick Clean plans them;
// entries tells how many it planned.
Timed timedClean(const bench::Home& home, const FileScanRule& rule, const std::string& cache,
                 int folders, std::size_t& entries) {
    std::error_code ec;
    fs::remove_all(home.path() + "/.local/state", ec);
    fs::remove_all(cache, ec);
    // Each folder an entry of its own, as the cache's own layout gives.
    for (int i = 0; i < folders; ++i) {
        const std::string folder = cache + "/f" + std::to_string(100000 + i);
        for (int f = 0; f < 4; ++f) {
            write(folder + "/part" + std::to_string(f), "0123456789");
        }
    }
    const LinuxCleanupPlan plan =
        LinuxCleanup::plan({FileScanSnapshot(rule, {cache}, 1, true)}, {rule}, home.path(), {});
    entries = plan.entries.size();
    const double processor = processorSeconds();
    const auto start = Clock::now();
    LinuxCleanRun::run({.plan = plan, .mode = CleanupMode::permanent, .home = home.path()},
                       steps());
    return {seconds(start), processorSeconds() - processor};
}

void apps(int runs) {
    constexpr int kFolders = 1500;
    constexpr int kMoreProcesses = 300;
    bench::Home home("checks");
    std::optional<FileScanRule> goBuild;
    for (const auto& rule : LinuxCatalog::rules(processEnvironment())) {
        if (rule.id == "go.build") {
            goBuild = rule;
        }
    }
    if (!goBuild) {
        std::printf("  the catalog has no go.build rule\n");
        missed = true;
        return;
    }
    const FileScanRule unnamed("bench.cache", "Bench", "Bench Cache", "", {"~/.cache/app"}, true);
    Sleepers sleepers(kMoreProcesses);
    std::printf(
        "Permanent clean-ups of %d folders with %zu more processes running (%zu in /proc), "
        "fastest of %d:\n",
        kFolders, sleepers.size(),
        static_cast<std::size_t>(
            std::distance(fs::directory_iterator("/proc"), fs::directory_iterator{})),
        runs);
    std::vector<double> named, none, namedProcessor, noneProcessor;
    std::size_t namedEntries = 0, noneEntries = 0;
    for (int r = 0; r < runs; ++r) {
        const Timed withNames =
            timedClean(home, *goBuild, home.path() + "/.cache/go-build", kFolders, namedEntries);
        const Timed withoutNames =
            timedClean(home, unnamed, home.path() + "/.cache/app", kFolders, noneEntries);
        named.push_back(withNames.wall);
        namedProcessor.push_back(withNames.processor);
        none.push_back(withoutNames.wall);
        noneProcessor.push_back(withoutNames.processor);
    }
    if (namedEntries != kFolders || noneEntries != kFolders) {
        std::printf("  planned %zu and %zu entries of %d (a go process running?)\n", namedEntries,
                    noneEntries, kFolders);
        missed = true;
        return;
    }
    auto fastest = [](const std::vector<double>& values) {
        return *std::min_element(values.begin(), values.end());
    };
    const double withNames = fastest(named);
    const double withoutNames = fastest(none);
    std::printf("  %-52s %10.2f s, processor %.2f s\n", "go.build (names go, gopls)", withNames,
                fastest(namedProcessor));
    std::printf("  %-52s %10.2f s, processor %.2f s\n", "a rule that names no process",
                withoutNames, fastest(noneProcessor));
    verdict("the rule naming processes / the rule naming none", withNames / withoutNames, "x",
            "<=", 1.5);
    verdict("the same, processor", fastest(namedProcessor) / fastest(noneProcessor), "x",
            "<=", 1.5);
}

// One permanent run of plan, its entries labelled as the rule of a cache in
// the home when asCache (no project checks), and whether all were cleaned.
Timed timedRun(const bench::Home& home, LinuxCleanupPlan plan, bool asCache, bool& all) {
    if (asCache) {
        for (auto& entry : plan.entries) {
            entry.categoryID = "bench.cache";
            entry.categoryName = "Bench Cache";
        }
    }
    std::error_code ec;
    fs::remove_all(home.path() + "/.local/state", ec);
    const double processor = processorSeconds();
    const auto start = Clock::now();
    const LinuxCleanRun::Outcome outcome = LinuxCleanRun::run(
        {.plan = plan, .mode = CleanupMode::permanent, .home = home.path()}, steps());
    const Timed ran{seconds(start), processorSeconds() - processor};
    all = outcome.files.completedCount == static_cast<int>(plan.entries.size());
    if (!all) {
        std::printf("  %d of %zu entries cleaned%s%s\n", outcome.files.completedCount,
                    plan.entries.size(), outcome.files.failures.empty() ? "" : ": ",
                    outcome.files.failures.empty() ? "" : outcome.files.failures[0].c_str());
    }
    return ran;
}

// A repository of files (name and text) to copy as every project's own:
// thousands of git runs less to make a home. Gives the git it ran; none,
// told, when git is absent.
std::optional<std::string> gitTemplate(
    const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
    const auto git = LinuxProcess::executable("git");
    if (!git) {
        std::printf("  git is needed\n");
        missed = true;
        return std::nullopt;
    }
    for (const auto& [name, text] : files) {
        write(folder + "/" + name, text);
    }
    LinuxProcess::run(*git, {"-C", folder, "init", "-q", "--template="}, 60);
    LinuxProcess::run(*git, {"-C", folder, "add", "."}, 60);
    return git;
}

void projects(int count, int runs) {
    constexpr int kEntriesPerProject = 10;
    bench::Home home("checks");
    const std::string templateProject = home.path() + "/template";
    if (!gitTemplate(templateProject, {{"package.json", "{}\n"}})) {
        return;
    }
    const std::string root = home.path() + "/Projects";
    auto fillArtifacts = [&] {
        for (int p = 0; p < count; ++p) {
            const std::string project = root + "/app" + std::to_string(10000 + p);
            for (int e = 0; e < kEntriesPerProject; ++e) {
                write(project + "/node_modules/m" + std::to_string(10 + e) + "/index.js", "x");
            }
        }
    };
    for (int p = 0; p < count; ++p) {
        const std::string project = root + "/app" + std::to_string(10000 + p);
        write(project + "/package.json", "{}\n");
        fs::copy(templateProject + "/.git", project + "/.git", fs::copy_options::recursive);
    }
    fillArtifacts();
    // The scan's project rules and their checks, then the plan: what comes
    // before a clean-up in the window.
    auto start = Clock::now();
    const std::vector<FileScanRule> rules = LinuxProjectCatalog::rules(home.path(), {}, {});
    const double scanned = seconds(start);
    std::vector<FileScanSnapshot> rows;
    for (const auto& rule : rules) {
        if (rule.projectArtifact) {
            rows.emplace_back(rule, std::vector<std::string>{rule.projectArtifact->path}, 1, true);
        }
    }
    start = Clock::now();
    LinuxCleanupPlan plan = LinuxCleanup::plan(rows, rules, home.path(), {});
    const double planned = seconds(start);
    std::printf(
        "Permanent clean-ups of %zu entries over %zu project roots (%d Git repositories; "
        "their rules %.1f s, the plan %.1f s before it), and the same entries without "
        "project checks, fastest of %d in turn:\n",
        plan.entries.size(), rows.size(), count, scanned, planned, runs);
    if (plan.entries.size() != static_cast<std::size_t>(count * kEntriesPerProject)) {
        std::printf("  %zu entries planned, %zu lines refused\n", plan.entries.size(),
                    plan.skippedPaths.size());
        missed = true;
        return;
    }
    Timed checked{1e9, 1e9};
    Timed plain{1e9, 1e9};
    std::string each[2];  // every run's wall seconds, with project checks and without
    for (int r = 0; r < runs; ++r) {
        for (const bool asCache : {false, true}) {
            if (r > 0 || asCache) {
                fillArtifacts();
                plan = LinuxCleanup::plan(rows, rules, home.path(), {});
            }
            bool all = true;
            const Timed ran = timedRun(home, plan, asCache, all);
            missed = missed || !all;
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%s%.2f", r == 0 ? "" : ", ", ran.wall);
            each[asCache ? 1 : 0] += seconds;
            Timed& fastest = asCache ? plain : checked;
            fastest = {std::min(fastest.wall, ran.wall),
                       std::min(fastest.processor, ran.processor)};
        }
    }
    const double entries = static_cast<double>(plan.entries.size());
    std::printf("  %-52s %10.2f s, processor %.2f s, %.0f entries/s (runs %s s)\n",
                "the project entries", checked.wall, checked.processor, entries / checked.wall,
                each[0].c_str());
    std::printf("  %-52s %10.2f s, processor %.2f s, %.0f entries/s (runs %s s)\n",
                "the same entries without project checks", plain.wall, plain.processor,
                entries / plain.wall, each[1].c_str());
    verdict("project entries per second", entries / checked.wall, "/s", ">=", 500);
    verdict("with project checks / without", checked.wall / plain.wall, "x", "<=", 1.5);
    verdict("the same, processor", checked.processor / plain.processor, "x", "<=", 1.5);
}

// Wall seconds of one run of the scanner's panel snapshot on home, with PATH
// as given (the tray's scan.sh passes its own on).
double timedSnapshot(const std::string& scanner, const bench::Home& home, const std::string& path) {
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string homeVar = "HOME=" + home.path();
        const std::string pathVar = "PATH=" + path;
        char* env[] = {const_cast<char*>(homeVar.c_str()), const_cast<char*>(pathVar.c_str()),
                       const_cast<char*>("GIT_CONFIG_NOSYSTEM=1"), nullptr};
        char* args[] = {const_cast<char*>(scanner.c_str()), const_cast<char*>("--panel-snapshot"),
                        nullptr};
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            ::_exit(127);
        }
        ::execve(args[0], args, env);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const double ran = seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("  the snapshot failed (status %d)\n", status);
        missed = true;
    }
    return ran;
}

std::size_t linesIn(const std::string& path) {
    std::ifstream in(path);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        ++count;
    }
    return count;
}

void snapshots(const std::string& scanner, int count) {
    constexpr int kRuns = 3;
    constexpr int kPackages = 15;
    bench::Home home("snapshots");
    const std::string templateProject = home.path() + "/template";
    const auto git = gitTemplate(
        templateProject,
        {{"package.json", "{}\n"}, {"Cargo.toml", "[package]\n"}, {"src/index.js", "\n"}});
    if (!git) {
        return;
    }
    const std::string root = home.path() + "/Projects";
    for (int p = 0; p < count; ++p) {
        const std::string project = root + "/app" + std::to_string(10000 + p);
        if (p % 4 == 3) {
            write(project + "/Cargo.toml", "[package]\n");
            write(project + "/target/debug/app", std::string(4096, 'b'));
        } else {
            write(project + "/package.json", "{}\n");
            for (int k = 0; k < kPackages; ++k) {
                write(project + "/node_modules/dep" + std::to_string(k) + "/index.js", "x\n");
            }
        }
        write(project + "/src/index.js", "\n");
        fs::copy(templateProject + "/.git", project + "/.git", fs::copy_options::recursive);
    }
    fs::remove_all(templateProject);
    const std::string listings = LinuxGitListings::filePath(home.path());
    std::printf("The panel snapshot on a home of %d Git projects, fastest of %d:\n", count, kRuns);
    std::vector<double> firsts, agains;
    for (int r = 0; r < kRuns; ++r) {
        std::error_code ec;
        fs::remove(listings, ec);
        firsts.push_back(timedSnapshot(scanner, home, "/usr/bin:/bin"));
        agains.push_back(timedSnapshot(scanner, home, "/usr/bin:/bin"));
    }
    const double first = *std::min_element(firsts.begin(), firsts.end());
    const double second = *std::min_element(agains.begin(), agains.end());
    std::printf("  %-52s %10.2f s\n", "the first (no kept answers)", first);
    std::printf("  %-52s %10.2f s (its file %.1f MB)\n", "the second", second,
                static_cast<double>(fs::file_size(listings)) / 1e6);
    verdict("the second / the first", second / first, "x", "<=", 0.25);

    // Counted: a git first on PATH that notes each start. Its answers are its
    // own (kept with the program that gave them), so a first run seeds them.
    const std::string tools = home.path() + "/counting-bin";
    const std::string calls = home.path() + "/git-calls";
    write(tools + "/git", "#!/bin/sh\necho x >> '" + calls + "'\nexec '" + *git + "' \"$@\"\n");
    fs::permissions(tools + "/git", fs::perms::owner_all);
    const std::string counted = tools + ":/usr/bin:/bin";
    timedSnapshot(scanner, home, counted);
    const std::size_t seeded = linesIn(calls);
    fs::remove(calls);
    timedSnapshot(scanner, home, counted);
    const std::size_t unchanged = linesIn(calls);
    fs::remove(calls);
    LinuxProcess::run(*git, {"-C", root + "/app10000", "add", "-f", "node_modules/dep0/index.js"},
                      60);
    timedSnapshot(scanner, home, counted);
    const std::size_t oneChanged = linesIn(calls);
    std::printf("  %-52s %10zu\n", "git starts, a first snapshot", seeded);
    verdict("git starts, a second snapshot", static_cast<double>(unchanged), "", "<=", 0);
    verdict("git starts, after one index changed", static_cast<double>(oneChanged), "", "<=", 1);
}

std::size_t entriesIn(const std::string& folder) {
    std::error_code ec;
    std::size_t count = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        ++count;
    }
    return count;
}

// A python3 working in folder, started directly, by a shell that execs it
// (as a terminal starts it), or by a shell's forked child (a shell that runs
// it and waits); ended with the object. Each line written to it is a folder
// it changes into.
class Python {
public:
    enum class Form { direct, execShell, forkShell };

    Python(const std::string& folder, Form form) {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        const std::string program =
            "import os, sys\nsys.stdout.write('r')\nsys.stdout.flush()\nfor line in sys.stdin:\n"
            "    os.chdir(line.rstrip('\\n'))\n    sys.stdout.write('m')\n    sys.stdout.flush()\n";
        int ready[2];
        int hold[2];
        // Close-on-exec: python3 holds only its own ends, so closing ours ends it.
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
            return;
        }
        ::posix_spawn_file_actions_adddup2(&actions, hold[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
        std::vector<std::string> args;
        switch (form) {
            case Form::direct:
                args = {"/usr/bin/python3", "-c", program};
                break;
            case Form::execShell:
                args = {"/bin/sh", "-c", "exec /usr/bin/python3 -c \"$0\"", program};
                break;
            case Form::forkShell:
                // Not the shell's last command, so it forks a child to run it.
                args = {"/bin/sh", "-c", "/usr/bin/python3 -c \"$0\"; true", program};
                break;
        }
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
        }
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(hold[0]);
        ::close(ready[1]);
        holdOpen_ = hold[1];
        answers_ = ready[0];
        // Running python3 once it answers.
        started_ = pid_ != 0 && answered('r');
    }
    ~Python() {
        if (holdOpen_ >= 0) {
            ::close(holdOpen_);
        }
        if (answers_ >= 0) {
            ::close(answers_);
        }
        if (pid_ != 0) {
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Python(const Python&) = delete;
    Python& operator=(const Python&) = delete;

    bool started() const { return started_; }

    // Whether it works in folder now.
    bool moveTo(const std::string& folder) {
        const std::string line = folder + "\n";
        return started_ &&
               ::write(holdOpen_, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
               answered('m');
    }

private:
    bool answered(char wanted) const {
        char byte = 0;
        return ::read(answers_, &byte, 1) == 1 && byte == wanted;
    }

    pid_t pid_ = 0;
    int holdOpen_ = -1;
    int answers_ = -1;
    bool started_ = false;
};

void started(int count) {
    constexpr int kPackages = 15;
    constexpr int kTrials = 6;
    bench::Home home("started");
    const auto git = LinuxProcess::executable("git");
    if (!git || !fs::exists("/usr/bin/python3")) {
        std::printf("  git and /usr/bin/python3 are needed\n");
        missed = true;
        return;
    }
    const std::string templateProject = home.path() + "/template";
    write(templateProject + "/package.json", "{}\n");
    LinuxProcess::run(*git, {"-C", templateProject, "init", "-q", "--template="}, 60);
    LinuxProcess::run(*git, {"-C", templateProject, "add", "package.json"}, 60);
    const std::string root = home.path() + "/Projects";
    auto project = [&](int p) { return root + "/app" + std::to_string(10000 + p); };
    for (int p = 0; p < count; ++p) {
        write(project(p) + "/package.json", "{}\n");
        fs::copy(templateProject + "/.git", project(p) + "/.git", fs::copy_options::recursive);
    }
    const std::string target = project(count - 1);
    const std::string targetModules = target + "/node_modules";
    std::printf(
        "Permanent runs over the node_modules of %d Git projects (%d packages each); a "
        "python3 starts in the last one while the run is under way:\n",
        count, kPackages);
    int kept = 0;
    int told = 0;
    int valid = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const bool throughShell = trial % 2 == 1;
        std::error_code ec;
        fs::remove_all(home.path() + "/.local/state", ec);
        for (int p = 0; p < count; ++p) {
            fs::remove_all(project(p) + "/node_modules", ec);
            for (int k = 0; k < kPackages; ++k) {
                for (int f = 0; f < 8; ++f) {
                    write(project(p) + "/node_modules/dep" + std::to_string(k) + "/f" +
                              std::to_string(f) + ".js",
                          "x\n");
                }
            }
        }
        const std::vector<FileScanRule> rules = LinuxProjectCatalog::rules(home.path(), {}, {});
        std::vector<FileScanSnapshot> rows;
        for (const auto& rule : rules) {
            if (rule.projectArtifact) {
                rows.emplace_back(rule, std::vector<std::string>{rule.projectArtifact->path}, 1,
                                  true);
            }
        }
        const LinuxCleanupPlan plan = LinuxCleanup::plan(rows, rules, home.path(), {});
        // The run on a thread of its own: a forked child would inherit the
        // planner's workers without their threads.
        const auto start = Clock::now();
        std::atomic<bool> over = false;
        std::thread run([&] {
            LinuxCleanRun::run({.plan = plan, .mode = CleanupMode::permanent, .home = home.path()},
                               steps());
            over = true;
        });
        // Under way: the first project's packages are going.
        while (!over && entriesIn(project(0) + "/node_modules") == kPackages) {
            ::usleep(200);
        }
        std::optional<Python> python;
        python.emplace(target, throughShell ? Python::Form::execShell : Python::Form::direct);
        const double at = seconds(start);
        const bool answered = python->started();
        // Before the last project's turn: the one before it is still whole.
        const bool beforeTurn = entriesIn(project(count - 2) + "/node_modules") == kPackages;
        run.join();
        const double took = seconds(start);
        python.reset();

        const bool whole = entriesIn(targetModules) == kPackages;
        std::size_t othersLeft = 0;
        for (int p = 0; p < count - 1; ++p) {
            othersLeft += entriesIn(project(p) + "/node_modules");
        }
        std::string why;
        std::size_t deletedThere = 0;
        for (const CleanupRecord& record : LinuxCleanHistory::load(home.path())) {
            for (const auto& line : record.skipped) {
                if (why.empty() && line.find(targetModules) != std::string::npos) {
                    why = line;
                }
            }
            for (const auto& item : record.items) {
                if (item.originalPath.rfind(targetModules, 0) != 0) {
                    continue;
                }
                if (item.state != CleanupRecord::State::failed) {
                    ++deletedThere;
                } else if (why.empty() && item.message) {
                    why = *item.message;
                }
            }
        }
        const bool ok = whole && deletedThere == 0;
        valid += beforeTurn && answered ? 1 : 0;
        kept += ok ? 1 : 0;
        told += why.empty() ? 0 : 1;
        std::printf(
            "  %-7s python3 at %.2f s of %.2f s (%s its turn): its project %s, %zu entries "
            "recorded there, %zu packages left elsewhere; the record: %s\n",
            throughShell ? "shell," : "direct,", at, took, beforeTurn ? "before" : "NOT before",
            whole ? "left whole" : "CLEANED", deletedThere, othersLeft,
            why.empty() ? "(no line)" : why.c_str());
    }
    verdict("runs that cleaned the project python3 works in", kTrials - kept, "", "<=", 0);
    verdict("runs whose record does not say why", kTrials - told, "", "<=", 0);
    verdict("runs in which python3 started too late to count", kTrials - valid, "", "<=", 0);
}

// The projects whose node_modules a run reaches, in the order it reaches them.
std::vector<std::string> projectsInOrder(const LinuxCleanupPlan& plan) {
    std::vector<std::string> order;
    for (const auto& entry : plan.entries) {
        const std::string project = paths::parent(entry.root);
        if (std::find(order.begin(), order.end(), project) == order.end()) {
            order.push_back(project);
        }
    }
    return order;
}

void soak(int count, int packages, int files) {
    constexpr int kEach = 10;   // processes of each kind
    constexpr int kAhead = 15;  // projects between the run and a process's project
    bench::Home home("soak");
    const std::string templateProject = home.path() + "/template";
    if (!fs::exists("/usr/bin/python3")) {
        std::printf("  /usr/bin/python3 is needed\n");
        missed = true;
        return;
    }
    if (!gitTemplate(templateProject, {{"package.json", "{}\n"}})) {
        return;
    }
    const std::string root = home.path() + "/Projects";
    for (int p = 0; p < count; ++p) {
        const std::string project = root + "/app" + std::to_string(10000 + p);
        write(project + "/package.json", "{}\n");
        fs::copy(templateProject + "/.git", project + "/.git", fs::copy_options::recursive);
        for (int k = 0; k < packages; ++k) {
            for (int f = 0; f < files; ++f) {
                write(project + "/node_modules/dep" + std::to_string(k) + "/f" + std::to_string(f) +
                          ".js",
                      "x\n");
            }
        }
    }
    // The window's clean-up: the scan's rules and checks, the review's plan,
    // then the run.
    const std::vector<FileScanRule> rules = LinuxProjectCatalog::rules(home.path(), {}, {});
    std::vector<FileScanSnapshot> rows;
    for (const auto& rule : rules) {
        if (rule.projectArtifact) {
            rows.emplace_back(rule, std::vector<std::string>{rule.projectArtifact->path}, 1, true);
        }
    }
    const LinuxCleanupPlan plan = LinuxCleanup::plan(rows, rules, home.path(), {});
    const std::vector<std::string> order = projectsInOrder(plan);
    if (order.size() != static_cast<std::size_t>(count)) {
        std::printf("  %zu of %d projects planned\n", order.size(), count);
        missed = true;
        return;
    }
    auto whole = [&](std::size_t index) {
        return entriesIn(order[index] + "/node_modules") == static_cast<std::size_t>(packages);
    };
    enum Kind { execShell, forkShell, moved, kinds };
    const char* names[kinds] = {"sh -c \"exec python3 …\"", "a shell's forked child",
                                "python3 changing its folder into it"};
    struct Trial {
        Kind kind;
        std::size_t project;
        bool inTime = false;  // python3 worked there before the run reached it
    };
    std::vector<Trial> trials;
    const std::size_t first = kAhead + 5;
    const std::size_t spacing = (order.size() - first - 5) / (kEach * kinds);
    for (int i = 0; i < kEach * kinds; ++i) {
        trials.push_back(
            {static_cast<Kind>(i % kinds), first + static_cast<std::size_t>(i) * spacing});
    }
    std::printf(
        "A permanent clean-up of the node_modules of %d Git projects (%d packages of %d files "
        "each), as the window runs it, with %d processes started or moved %d projects ahead of "
        "it:\n",
        count, packages, files, kEach * kinds, kAhead);
    // The python3 processes that move in already run, in the home.
    std::vector<std::unique_ptr<Python>> running;
    std::vector<Python*> waiting;
    for (const auto& trial : trials) {
        if (trial.kind == moved) {
            running.push_back(std::make_unique<Python>(home.path(), Python::Form::direct));
            waiting.push_back(running.back().get());
        }
    }
    std::atomic<bool> over = false;
    const auto start = Clock::now();
    // On a thread of its own: a forked child would inherit the planner's
    // workers without their threads.
    std::thread run([&] {
        LinuxCleanRun::run({.plan = plan, .mode = CleanupMode::permanent, .home = home.path()},
                           steps());
        over = true;
    });
    // The run has reached every project before reached: one after the last
    // that lost a package (a project it left whole is passed over).
    std::size_t reached = 0;
    auto advance = [&] {
        const std::size_t before = reached;
        for (std::size_t j = reached; j < std::min(order.size(), before + 2 * kAhead); ++j) {
            if (!whole(j)) {
                reached = j + 1;
            }
        }
        return reached != before;
    };
    std::size_t movedNext = 0;
    for (auto& trial : trials) {
        // Once the run reaches the project kAhead before the trial's.
        while (!over && reached + kAhead <= trial.project) {
            if (!advance()) {
                ::usleep(500);
            }
        }
        if (over) {
            break;
        }
        const std::string target = order[trial.project];
        bool working = false;
        if (trial.kind == moved) {
            working = movedNext < waiting.size() && waiting[movedNext++]->moveTo(target);
        } else {
            running.push_back(std::make_unique<Python>(target, trial.kind == execShell
                                                                   ? Python::Form::execShell
                                                                   : Python::Form::forkShell));
            working = running.back()->started();
        }
        // Before the run's turn there: the project before it is still whole.
        trial.inTime = working && whole(trial.project - 1);
    }
    run.join();
    const double took = seconds(start);
    running.clear();
    int inTime[kinds] = {};
    int cleaned[kinds] = {};
    for (const auto& trial : trials) {
        if (trial.inTime) {
            ++inTime[trial.kind];
            cleaned[trial.kind] += whole(trial.project) ? 0 : 1;
        }
    }
    std::printf("  the run took %.2f s\n", took);
    int wrong = 0;
    int late = 0;
    for (int k = 0; k < kinds; ++k) {
        std::printf("  %-52s %3d of %d in place in time, %d of those projects cleaned\n", names[k],
                    inTime[k], kEach, cleaned[k]);
        wrong += cleaned[k];
        late += kEach - inTime[k];
    }
    verdict("projects cleaned though a build worked there", wrong, "", "<=", 0);
    verdict("processes not in place before the run's turn", late, "", "<=", kEach);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "apps") {
        printMachine();
        apps(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
    } else if (mode == "projects") {
        printMachine();
        projects(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3000,
                 argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
    } else if (mode == "snapshots" && argc > 2) {
        printMachine();
        snapshots(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 5000);
    } else if (mode == "soak") {
        printMachine();
        soak(argc > 2 ? std::max(200, std::atoi(argv[2])) : 1000,
             argc > 3 ? std::max(1, std::atoi(argv[3])) : 10,
             argc > 4 ? std::max(1, std::atoi(argv[4])) : 1);
    } else if (mode == "started") {
        printMachine();
        started(argc > 2 ? std::max(3, std::atoi(argv[2])) : 300);
    } else {
        std::fputs(
            "usage: quorvel-bench-cleanup-checks apps [RUNS] | projects [N [RUNS]] | snapshots "
            "SCANNER [N] | started [N] | soak [N [PACKAGES [FILES]]]\n",
            stderr);
        return 2;
    }
    std::printf("load average %s\n", bench::load().c_str());
    return missed ? 1 : 0;
}
