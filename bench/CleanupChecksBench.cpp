// The checks a clean-up makes before each entry, and the project checks of
// the tray's snapshot, at users' scale, in a private temporary home (HOME and
// the XDG folders point into it; nothing else is touched):
//   apps [RUNS]      permanent Quick Clean-style runs (plan, then LinuxCleanRun
//                    with its record) of 1,500 folders of ~/.cache/go-build,
//                    whose rule names processes, with 300 more processes
//                    running, against the same folders of a rule that names
//                    none; the fastest of RUNS (3) of each, in turn, in wall
//                    and in the process's own processor time
//   projects [N]     a permanent run of N×10 entries (30,000) over N project
//                    roots (3,000), each project its own Git repository,
//                    planned after the scan's checks as the window does, in
//                    entries per second, and against the same entries run
//                    without project checks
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

// The seconds of one permanent run of plan, its entries labelled as the
// rule of a cache in the home when asCache (no project checks), and whether
// all were cleaned.
double timedRun(const bench::Home& home, LinuxCleanupPlan plan, bool asCache, bool& all) {
    if (asCache) {
        for (auto& entry : plan.entries) {
            entry.categoryID = "bench.cache";
            entry.categoryName = "Bench Cache";
        }
    }
    std::error_code ec;
    fs::remove_all(home.path() + "/.local/state", ec);
    const auto start = Clock::now();
    const LinuxCleanRun::Outcome outcome = LinuxCleanRun::run(
        {.plan = plan, .mode = CleanupMode::permanent, .home = home.path()}, steps());
    const double ran = seconds(start);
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

void projects(int count) {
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
        "A permanent clean-up of %zu entries over %zu project roots (%d Git repositories; "
        "their rules %.1f s, the plan %.1f s before it), and the same entries again without "
        "project checks:\n",
        plan.entries.size(), rows.size(), count, scanned, planned);
    if (plan.entries.size() != static_cast<std::size_t>(count * kEntriesPerProject)) {
        std::printf("  %zu entries planned, %zu lines refused\n", plan.entries.size(),
                    plan.skippedPaths.size());
        missed = true;
        return;
    }
    bool all = true;
    const double checked = timedRun(home, plan, false, all);
    fillArtifacts();
    plan = LinuxCleanup::plan(rows, rules, home.path(), {});
    bool allPlain = true;
    const double plain = timedRun(home, plan, true, allPlain);
    missed = missed || !all || !allPlain;
    const double entries = static_cast<double>(plan.entries.size());
    std::printf("  %-52s %10.2f s, %.0f entries/s\n", "the project entries", checked,
                entries / checked);
    std::printf("  %-52s %10.2f s, %.0f entries/s\n", "the same entries without project checks",
                plain, entries / plain);
    verdict("project entries per second", entries / checked, "/s", ">=", 500);
    verdict("with project checks / without", checked / plain, "x", "<=", 1.5);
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

// A python3 working in folder, as a terminal starts it (a shell that execs
// it) or directly; ended with the object.
class Python {
public:
    Python(const std::string& folder, bool throughShell) {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        const std::string program =
            "import sys\nsys.stdout.write('r')\nsys.stdout.flush()\nsys.stdin.read()\n";
        int ready[2];
        int hold[2];
        // Close-on-exec: python3 holds only its own ends, so closing ours ends it.
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
            return;
        }
        ::posix_spawn_file_actions_adddup2(&actions, hold[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
        const std::string shellLine = "exec /usr/bin/python3 -c \"$0\"";
        std::vector<std::string> args =
            throughShell ? std::vector<std::string>{"/bin/sh", "-c", shellLine, program}
                         : std::vector<std::string>{"/usr/bin/python3", "-c", program};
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
        char byte = 0;
        // Running python3 once it answers.
        started_ = pid_ != 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~Python() {
        if (holdOpen_ >= 0) {
            ::close(holdOpen_);
        }
        if (pid_ != 0) {
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return started_; }

private:
    pid_t pid_ = 0;
    int holdOpen_ = -1;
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
        python.emplace(target, throughShell);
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

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "apps") {
        printMachine();
        apps(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
    } else if (mode == "projects") {
        printMachine();
        projects(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3000);
    } else if (mode == "snapshots" && argc > 2) {
        printMachine();
        snapshots(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 5000);
    } else if (mode == "started") {
        printMachine();
        started(argc > 2 ? std::max(3, std::atoi(argv[2])) : 300);
    } else {
        std::fputs(
            "usage: quorvel-bench-cleanup-checks apps [RUNS] | projects [N] | snapshots SCANNER "
            "[N] | started [N]\n",
            stderr);
        return 2;
    }
    std::printf("load average %s\n", bench::load().c_str());
    return missed ? 1 : 0;
}
