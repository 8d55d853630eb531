// What the main window asks of a home of many projects before a clean-up,
// timed the way the window does it: the estimate of a selection of every
// project row (the window's own, LinuxDashboardSession), and the recheck
// before the review (the selection measured again, then the file plan),
// beside the walks the recheck takes. The scan's own project checks come
// first, in the same process, as in the window: the first estimate is the
// one after a scan. Prints each figure with its target and a verdict, beside
// what starting a process costs on this machine and its load; exits 1 when
// one misses.
//
//   quorvel-bench-plan --generate HOME PROJECTS   makes HOME/Projects: PROJECTS
//       projects, each its own Git repository with node_modules, every other
//       one with dist too
//   quorvel-bench-plan HOME [RUNS]                times it (default 3 runs)
//
// bench/run-plan builds it, generates the home once and runs it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/BenchMachine.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "linux/base/LinuxProcess.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/run/LinuxCleanRun.hpp"
#include "linux/scan/LinuxScanEngine.hpp"
#include "linux/session/LinuxDashboardSession.hpp"
#include "platform/Environment.hpp"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool missed = false;

void verdict(const char* what, double value, double target) {
    const bool ok = value < target;
    missed = missed || !ok;
    std::printf("%-40s %7.2f s   target < %.0f s  %s\n", what, value, target, ok ? "ok" : "MISSED");
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

int generate(const std::string& home, int projects) {
    const auto git = LinuxProcess::executable("git");
    if (!git) {
        std::fputs("git is needed to generate the home\n", stderr);
        return 1;
    }
    const std::string package(4096, 'p');
    for (int i = 0; i < projects; ++i) {
        const std::string project = home + "/Projects/app" + std::to_string(i);
        write(project + "/package.json", "{\"name\": \"app" + std::to_string(i) + "\"}\n");
        for (int p = 0; p < 8; ++p) {
            write(project + "/node_modules/pkg" + std::to_string(p) + "/index.js", package);
        }
        if (i % 2 == 0) {
            write(project + "/dist/bundle.js", package);
        }
        LinuxProcess::run(*git, {"-C", project, "init", "-q"}, 60);
        LinuxProcess::run(*git, {"-C", project, "add", "package.json"}, 60);
    }
    std::printf("generated %d projects in %s/Projects\n", projects, home.c_str());
    return 0;
}

int timeAll(const std::string& home, int runs) {
    std::printf("load average %s; a process start costs %.1f ms (200 runs of true)\n",
                bench::load().c_str(), bench::processStartMilliseconds());
    const Environment environment = processEnvironment();
    std::vector<FileScanRule> rules;
    // The scan's project rules, with their safety checks.
    const double discovery = secondsOf([&] { rules = LinuxProjectCatalog::rules(home, {}, {}); });
    LinuxScanEngine::Selection selection;
    std::vector<ProjectArtifact> artifacts;
    for (const auto& rule : rules) {
        selection[rule.id] = true;
        if (rule.projectArtifact) {
            artifacts.push_back(*rule.projectArtifact);
        }
    }
    std::vector<FileScanSnapshot> rows;
    const double scan = secondsOf([&] { rows = LinuxScanEngine::scan(rules, selection); });
    std::size_t selected = 0;
    for (const auto& row : rows) {
        selected += row.isSelected() ? 1 : 0;
    }
    std::set<std::string> projects;
    for (const auto& artifact : artifacts) {
        projects.insert(artifact.projectPath);
    }
    std::printf(
        "%zu project rows (%zu selected) of %zu projects; discovery with its checks %.2f s, "
        "measurement %.2f s\n",
        rows.size(), selected, projects.size(), discovery, scan);

    std::vector<double> snapshots, estimates, rechecks, walks;
    for (int run = 0; run < runs; ++run) {
        snapshots.push_back(secondsOf([&] { LinuxDevelopmentActivity::current(artifacts); }));

        LinuxDashboardSession::EstimateRequest request;
        request.rows = rows;
        request.rules = std::make_shared<const std::vector<FileScanRule>>(rules);
        request.home = home;
        request.environment = environment;
        LinuxDashboardSession::CleaningEstimate estimate;
        estimates.push_back(secondsOf(
            [&] { estimate = LinuxDashboardSession::computeCleaningEstimates(request); }));
        if (run == 0) {
            std::printf("estimate: %lld bytes ready\n",
                        static_cast<long long>(estimate.selectedReadyBytes));
        }

        // The recheck: the selection measured again, then planned.
        std::vector<FileScanSnapshot> fresh;
        LinuxCleanRun::Work work;
        double measured = 0;
        rechecks.push_back(secondsOf([&] {
            measured = secondsOf([&] { fresh = LinuxScanEngine::scan(rules, selection); });
            work = LinuxCleanRun::prepare(fresh, rules, LocalModelInventory{}, home, {});
        }));
        // Its walks: that measurement, and the plan's own of each entry.
        walks.push_back(measured + secondsOf([&] {
                            for (const auto& entry : work.plan.entries) {
                                DiskUsageCalculator::size({entry.url});
                                LinuxCleanup::itemIdentity(entry.url);
                            }
                        }));
        if (run == 0) {
            std::printf("recheck: %zu entries planned, %zu refused\n", work.plan.entries.size(),
                        work.plan.skippedPaths.size());
        }
    }
    std::vector<double> added;
    for (std::size_t i = 0; i < rechecks.size(); ++i) {
        added.push_back(rechecks[i] - walks[i]);
    }
    std::printf("one activity snapshot of all projects    %7.2f s\n", median(snapshots));
    verdict("first estimate after the scan", estimates.front(), 2);
    verdict("estimate", median(estimates), 2);
    std::printf("recheck                                  %7.2f s\n", median(rechecks));
    std::printf("  its walks                              %7.2f s\n", median(walks));
    verdict("  added to its walks", median(added), 5);
    std::printf("load average %s\n", bench::load().c_str());
    return missed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--generate") {
        return generate(argv[2], std::atoi(argv[3]));
    }
    if (argc < 2 || argc > 3) {
        std::fputs(
            "usage: quorvel-bench-plan HOME [RUNS]\n"
            "       quorvel-bench-plan --generate HOME PROJECTS\n",
            stderr);
        return 2;
    }
    return timeAll(argv[1], argc == 3 ? std::max(1, std::atoi(argv[2])) : 3);
}
