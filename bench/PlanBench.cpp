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
// The window's case goes through the main window's model on a real-shaped
// home: a scan's rows published and finished as its scan task does, then
// the selection changes a user makes (every project row, one project group
// off and on again), each timed from the change until its estimate's
// figures are applied, the estimate computed by the window's own service
// from the request the model made. A second model shown the same rows
// plans the selection whole, and the recheck before a review plans it
// afresh: both must give the figures the first model shows. Last, 6 MB are
// added deep in one selected row and another's folder is emptied: the next
// estimate must list those two rows alone and show a whole plan's figures.
//
//   quorvel-bench-plan --generate HOME PROJECTS   makes HOME/Projects: PROJECTS
//       projects, each its own Git repository with node_modules, every other
//       one with dist too
//   quorvel-bench-plan HOME [RUNS]                times it (default 3 runs)
//   quorvel-bench-plan --generate-window HOME PROJECTS   makes a real-shaped
//       home: 3 of 4 projects Node with node_modules of 15 packages (every
//       third of those with dist too), the others Rust with target, every
//       fifth a Git repository, and an npm cache of 100,000 files
//   quorvel-bench-plan --window HOME [RUNS]       times the window's case
//
// bench/run-plan builds it, generates the homes once and runs both.

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bench/BenchMachine.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "linux/base/LinuxProcess.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/run/LinuxCleanRun.hpp"
#include "linux/scan/LinuxScanEngine.hpp"
#include "linux/session/LinuxDashboardSession.hpp"
#include "linux/session/LinuxScanCollection.hpp"
#include "platform/Dates.hpp"
#include "platform/Environment.hpp"
#include "platform/Paths.hpp"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor seconds of the whole process so far, every thread's: beside the
// seconds of a step on a loaded machine, what the step itself cost.
double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool missed = false;

void verdict(const char* what, double value, double target) {
    const bool ok = value < target;
    missed = missed || !ok;
    std::printf("%-40s %7.2f s   target < %.1f s  %s\n", what, value, target, ok ? "ok" : "MISSED");
}

void same(const char* what, bool equal) {
    missed = missed || !equal;
    std::printf("%-40s %s\n", what, equal ? "same  ok" : "DIFFERENT  MISSED");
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

// --- The window's case

std::string hexName(unsigned value, int digits) {
    static const char* kDigits = "0123456789abcdef";
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[value % 16];
        value /= 16;
    }
    return out;
}

int generateWindowHome(const std::string& home, int projects) {
    const auto git = LinuxProcess::executable("git");
    if (!git) {
        std::fputs("git is needed to generate the home\n", stderr);
        return 1;
    }
    const std::string source(600, 's');
    const std::string library(2500, 'l');
    for (int i = 0; i < projects; ++i) {
        const std::string name = "app" + std::to_string(i);
        const std::string project = home + "/Projects/" + name;
        std::vector<std::string> tracked;
        if (i % 4 == 3) {
            write(project + "/Cargo.toml", "[package]\nname = \"" + name + "\"\n");
            write(project + "/src/main.rs", source);
            tracked = {"Cargo.toml", "src"};
            const std::string target = project + "/target";
            write(target + "/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
            write(target + "/.rustc_info.json", "{}");
            for (int d = 0; d < 8; ++d) {
                write(target + "/debug/deps/lib" + std::to_string(d) + ".rlib", library);
            }
            for (int b = 0; b < 4; ++b) {
                write(target + "/debug/.fingerprint/dep" + std::to_string(b) + "/hash", "h");
                write(target + "/debug/build/dep" + std::to_string(b) + "/output", "o");
            }
            write(target + "/debug/incremental/" + name + "/s-1/query-cache.bin", library);
            write(target + "/debug/" + name, library);
        } else {
            write(project + "/package.json", "{\"name\": \"" + name + "\"}\n");
            write(project + "/src/index.js", source);
            tracked = {"package.json", "src"};
            for (int p = 0; p < 15; ++p) {
                const std::string package = project + "/node_modules/pkg" + std::to_string(p);
                write(package + "/package.json", "{\"name\": \"pkg" + std::to_string(p) + "\"}\n");
                write(package + "/index.js", source);
                write(package + "/lib/a.js", library);
                write(package + "/lib/b.js", source);
                write(package + "/README.md", source);
            }
            if (i % 3 == 0) {
                write(project + "/dist/bundle.js", library);
                write(project + "/dist/bundle.js.map", library);
            }
        }
        if (i % 5 == 0) {
            LinuxProcess::run(*git, {"-C", project, "init", "-q"}, 60);
            std::vector<std::string> add{"-C", project, "add"};
            add.insert(add.end(), tracked.begin(), tracked.end());
            LinuxProcess::run(*git, add, 60);
        }
    }
    // npm's content-addressed cache: content and index entries in two levels
    // of hex folders.
    const std::string cache = home + "/.npm/_cacache";
    constexpr unsigned kCacheFiles = 100'000;
    for (unsigned f = 0; f < kCacheFiles; ++f) {
        const bool index = f % 5 == 0;
        const std::string kind = index ? "/index-v5/" : "/content-v2/sha512/";
        write(cache + kind + hexName(f % 256, 2) + "/" + hexName((f / 256) % 256, 2) + "/" +
                  hexName(f * 2654435761u, 8) + hexName(f, 8),
              index ? source : library);
    }
    write(cache + "/tmp/.keep", "");
    std::printf("generated %d projects in %s/Projects and an npm cache of %u files\n", projects,
                home.c_str(), kCacheFiles);
    return 0;
}

// The window: its model over the window's services, its effects run as the
// window runs the estimate's (the rest it leaves: no notification is sent,
// no cache written).
struct Window {
    explicit Window(const std::string& home) : model(services(home)) {}

    static ScanDashboardServices services(const std::string& home) {
        ScanDashboardServices out;
        out.home = home;
        out.environment = processEnvironment();
        out.now = [] { return Date::now(); };
        return out;
    }

    ScanDashboardModel model;
    LinuxDashboardSession::CleaningEstimate shown;
    // The folders the estimates' plans listed, from their planning threads.
    std::mutex listing;
    std::set<std::string> listed;
    // Seconds the estimates took of it (the rest is the model's), and the
    // processor seconds they used, every thread's.
    double estimating = 0;
    double estimatingProcessor = 0;

    // Runs the estimates the effects start and applies their figures, as the
    // window's estimate task does (that one off the main thread).
    void settle(ScanDashboardEffects effects) {
        for (auto& effect : effects) {
            if (auto* run = std::get_if<scan_effect::RunEstimate>(&effect)) {
                run->request.listFolder = [this](const std::string& folder) {
                    std::lock_guard<std::mutex> lock(listing);
                    listed.insert(folder);
                    return paths::listFolder(folder);
                };
                LinuxDashboardSession::CleaningEstimate figures;
                const double processor = processorSeconds();
                estimating += secondsOf(
                    [&] { figures = model.services.computeCleaningEstimates(run->request); });
                estimatingProcessor += processorSeconds() - processor;
                if (model.applyCleaningEstimates(figures)) {
                    shown = figures;
                }
            }
        }
    }
    void settle(std::optional<ScanDashboardEffects> effects) {
        if (effects) {
            settle(std::move(*effects));
        }
    }

    // The scan a start asks for, among its effects (a log line among them).
    static ScanDashboardScanRun scanRun(const ScanDashboardEffects& effects) {
        for (const auto& effect : effects) {
            if (const auto* run = std::get_if<scan_effect::RunScan>(&effect)) {
                return run->run;
            }
        }
        throw std::runtime_error("the scan's start asked for no scan");
    }

    // A scan as the window's scan task runs it (no tool commands: this
    // machine's container engines are none of the home's), published, then
    // finished: the seconds of its measurements, then of its finish with
    // the estimate that follows.
    std::pair<double, double> scan() {
        ScanDashboardEffects started = model.startScan();
        const ScanDashboardScanRun run = scanRun(started);
        ScanDashboardScanOutcome outcome;
        std::vector<FileScanSnapshot> catalog, inventory, projects;
        LinuxLocalModels::Loaded models;
        LinuxScanCollection::Request request;
        request.home = run.home;
        request.environment = run.environment;
        request.selection = run.selection;
        request.projectRoots = run.projectRoots;
        request.customFolders = run.customPaths;
        request.excluded = run.excluded;
        request.modelsWithRules = true;
        request.publish = [&](LinuxScanCollection::Batch batch) {
            switch (batch.batch) {
                case LinuxScanBatch::catalog:
                    outcome.catalogRules = std::move(batch.rules);
                    catalog = std::move(batch.rows);
                    models = std::move(batch.models).value_or(LinuxLocalModels::Loaded{});
                    break;
                case LinuxScanBatch::inventory:
                    outcome.inventoryRules = std::move(batch.rules);
                    inventory = std::move(batch.rows);
                    break;
                case LinuxScanBatch::projects:
                    outcome.projectRules = std::move(batch.rules);
                    projects = std::move(batch.rows);
                    break;
                case LinuxScanBatch::commands:
                    break;
            }
        };
        const double measuring = secondsOf([&] { LinuxScanCollection::collect(request); });
        settle(model.scanInventoryRead(run.generation, std::move(models.inventory)));
        catalog.insert(catalog.end(), models.rows.begin(), models.rows.end());
        const double finishing = secondsOf([&] {
            settle(model.publishScanBatch(LinuxScanBatch::catalog, std::move(catalog),
                                          run.generation, std::chrono::system_clock::now()));
            settle(model.publishScanBatch(LinuxScanBatch::inventory, std::move(inventory),
                                          run.generation, std::chrono::system_clock::now()));
            settle(model.publishScanBatch(LinuxScanBatch::projects, std::move(projects),
                                          run.generation, std::chrono::system_clock::now()));
            outcome.finishedAt = Date::now();
            settle(model.finishScan(run.generation, std::move(outcome)));
        });
        return {measuring, finishing};
    }

    // Shows another window's rows and rules as a scan's, with their
    // selection: the seconds until its estimate is shown.
    double show(const Window& other) {
        ScanDashboardEffects started = model.startScan();
        const std::int64_t generation = scanRun(started).generation;
        ScanDashboardScanOutcome outcome;
        outcome.catalogRules = other.model.state().scanRules.rows();
        return secondsOf([&] {
            settle(model.publishScanBatch(LinuxScanBatch::catalog, other.rows(), generation,
                                          std::chrono::system_clock::now()));
            outcome.finishedAt = Date::now();
            settle(model.finishScan(generation, std::move(outcome)));
        });
    }

    // The rows shown, as measured.
    std::vector<FileScanSnapshot> rows() const {
        std::vector<FileScanSnapshot> out;
        for (const auto& row : model.state().snapshots) {
            if (const FileScanSnapshot* fresh = row.fresh()) {
                out.push_back(*fresh);
            }
        }
        return out;
    }

    std::vector<std::string> ids(const RowRefs& rows) const {
        std::vector<std::string> out;
        for (const auto& row : rows) {
            out.push_back(row.id());
        }
        return out;
    }

    // Seconds from the selection change until its figures are shown.
    double select(const std::vector<std::string>& ids, bool selected) {
        return secondsOf([&] {
            if (!selected) {
                settle(model.applySelection(ids, false));
                return;
            }
            settle(model.requestSelection(ids));
            if (model.showingSelectionWarning()) {
                settle(model.confirmSelectionWarning());
            }
        });
    }
};

// The process's resident memory, from /proc/self/statm.
double residentMegabytes() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// 6 MB added at grown, every child of emptied moved into aside (beside the
// home, in no row), while it lives.
class DiskChange {
public:
    DiskChange(std::string grown, std::string emptied, std::string aside)
        : grown_(std::move(grown)), emptied_(std::move(emptied)), aside_(std::move(aside)) {
        write(grown_, std::string(6'000'000, 'g'));
        std::filesystem::create_directories(aside_);
        for (const auto& child : std::filesystem::directory_iterator(emptied_)) {
            std::filesystem::rename(child.path(), aside_ / child.path().filename());
        }
    }
    ~DiskChange() {
        std::error_code ignored;
        std::filesystem::remove(grown_, ignored);
        for (const auto& child : std::filesystem::directory_iterator(aside_, ignored)) {
            std::filesystem::rename(child.path(), emptied_ / child.path().filename(), ignored);
        }
        std::filesystem::remove(aside_, ignored);
    }
    DiskChange(const DiskChange&) = delete;
    DiskChange& operator=(const DiskChange&) = delete;

private:
    std::string grown_;
    std::filesystem::path emptied_;
    std::filesystem::path aside_;
};

bool sameFigures(LinuxDashboardSession::CleaningEstimate a,
                 LinuxDashboardSession::CleaningEstimate b) {
    a.revision = b.revision = 0;
    return a == b;
}

int timeWindow(const std::string& home, int runs) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ::sched_getaffinity(0, sizeof allowed, &allowed);
    std::printf(
        "on %d processors; load average %s; a process start costs %.1f ms (200 runs of "
        "true)\n",
        CPU_COUNT(&allowed), bench::load().c_str(), bench::processStartMilliseconds());
    Window window(home);
    const auto [measuring, finishing] = window.scan();
    const RowRefs& projectRows = window.model.projectRows();
    std::size_t selected = 0;
    for (const auto& row : window.model.state().snapshots) {
        selected += row.isSelected() ? 1 : 0;
    }
    std::printf(
        "%zu rows (%zu selected), %zu of them project rows of %zu projects; scan measured in "
        "%.2f s\n",
        window.model.state().snapshots.size(), selected, projectRows.size(),
        window.model.artifactGroups().size(), measuring);
    std::printf("first estimate after the scan            %7.2f s\n", finishing);
    std::printf("  of which its estimate                    %7.2f s, processor %.2f s\n",
                window.estimating, window.estimatingProcessor);

    const double before = residentMegabytes();
    window.estimating = 0;
    window.estimatingProcessor = 0;
    const double all = window.select(window.ids(projectRows), true);
    const double allEstimating = window.estimating;
    std::printf(
        "every project row selected: %lld bytes ready, %lld need review; resident "
        "memory %.0f MB, %+.0f MB\n",
        static_cast<long long>(window.shown.selectedReadyBytes),
        static_cast<long long>(window.shown.unavailableSelectedBytes), residentMegabytes(),
        residentMegabytes() - before);
    verdict("selecting every project row", all, 2);
    std::printf("  of which its estimate                    %7.2f s, processor %.2f s\n",
                allEstimating, window.estimatingProcessor);

    // One project group at a time, a different one each run, off and on.
    std::vector<double> off, on, again;
    const auto& groups = window.model.artifactGroups();
    for (int run = 0; run < runs; ++run) {
        const std::vector<std::string> group =
            window.ids(groups[static_cast<std::size_t>(run) * 997 % groups.size()].rows);
        off.push_back(window.select(group, false));
        on.push_back(window.select(group, true));
        again.push_back(secondsOf([&] { window.settle(window.model.refreshCleaningEstimates()); }));
    }
    verdict("one project group unselected", median(off), 0.5);
    verdict("one project group selected again", median(on), 0.5);
    verdict("the same selection again", median(again), 0.5);

    // The figures shown are those of one plan of the whole selection.
    Window whole(home);
    const double planned = whole.show(window);
    std::printf("the same selection planned whole            %7.2f s\n", planned);
    same("  its figures", sameFigures(whole.shown, window.shown));

    // The recheck before a review plans the selection afresh.
    LinuxDashboardSession::RecheckRequest recheck;
    for (const auto& row : window.model.state().snapshots) {
        recheck.selection.insert_or_assign(row.id(), row.isSelected());
    }
    recheck.rules = window.model.state().scanRules.rows();
    recheck.home = home;
    recheck.environment = processEnvironment();
    LinuxDashboardSession::Rechecked rechecked;
    const double rechecking =
        secondsOf([&] { rechecked = LinuxDashboardSession::recheck(recheck); });
    std::printf("recheck: %zu entries planned, %zu refused   %7.2f s\n",
                rechecked.work.plan.entries.size(), rechecked.work.plan.skippedPaths.size(),
                rechecking);
    same("  its figures and the estimate's",
         rechecked.work.plan.estimatedBytes() == window.shown.selectedReadyBytes);

    // The disk changes under two selected project rows: 6 MB added deep in
    // one (only its folder's times change), the other's folder emptied. The
    // next estimate's figures follow the disk and it lists only those two
    // again; the home is put back as it was afterwards.
    std::vector<std::string> changed;
    for (const auto& row : window.rows()) {
        const auto& artifact = row.rule().projectArtifact;
        if (row.isSelected() && artifact && artifact->path.ends_with("/node_modules") &&
            row.paths().size() == 1 && changed.size() < 2) {
            changed.push_back(row.paths().front());
        }
    }
    if (changed.size() < 2) {
        throw std::runtime_error("the home has no two selected node_modules rows");
    }
    DiskChange change(changed[0] + "/pkg3/lib/added.bin", changed[1],
                      home + ".aside-" + std::to_string(::getpid()));
    window.listed.clear();
    const double following =
        secondsOf([&] { window.settle(window.model.refreshCleaningEstimates()); });
    verdict("an estimate after two rows changed", following, 0.5);
    std::printf("  folders listed again: %zu\n", window.listed.size());
    same("  only the two rows listed again",
         window.listed == std::set<std::string>(changed.begin(), changed.end()));
    Window after(home);
    after.show(window);
    same("  its figures and a whole plan's", sameFigures(after.shown, window.shown));
    std::printf("load average %s\n", bench::load().c_str());
    return missed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--generate") {
        return generate(argv[2], std::atoi(argv[3]));
    }
    if (argc == 4 && std::string(argv[1]) == "--generate-window") {
        return generateWindowHome(argv[2], std::atoi(argv[3]));
    }
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--window") {
        return timeWindow(argv[2], argc == 4 ? std::max(1, std::atoi(argv[3])) : 3);
    }
    if (argc < 2 || argc > 3) {
        std::fputs(
            "usage: quorvel-bench-plan HOME [RUNS]\n"
            "       quorvel-bench-plan --generate HOME PROJECTS\n"
            "       quorvel-bench-plan --window HOME [RUNS]\n"
            "       quorvel-bench-plan --generate-window HOME PROJECTS\n",
            stderr);
        return 2;
    }
    return timeAll(argv[1], argc == 3 ? std::max(1, std::atoi(argv[2])) : 3);
}
