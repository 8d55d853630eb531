#include "desktop/main/CleanupFlow.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <variant>

#include "core/CleanCancellation.hpp"
#include "desktop/main/CleanupCheckCount.hpp"
#include "linux/commands/LinuxCommandCatalogExecution.hpp"
#include "linux/desktop/LinuxStatsReporter.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "linux/scan/LinuxScanEngine.hpp"
#include "linux/session/LinuxDashboardSession.hpp"
#include "platform/Text.hpp"
#include "platform/rt/ProcessJobs.hpp"
#include "platform/rt/Spawn.hpp"

namespace quorvel {

namespace {

FileScanSnapshot figuresOf(const LinuxScanRow& row) {
    if (const FileScanSnapshot* fresh = row.fresh()) {
        return *fresh;
    }
    return FileScanSnapshot(row.rule(), row.paths(), row.sizeBytes(), row.isSelected());
}

std::string joinFirstTwo(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size() && i < 2; ++i) {
        out += (i > 0 ? " | " : "") + lines[i];
    }
    return out;
}

}  // namespace

CleanupServices CleanupServices::live() {
    CleanupServices services;
    services.commandRows = [](const LinuxCommandCatalog::Selection& selection) {
        return LinuxCommandCatalog::scan(selection);
    };
    services.runCommands = [](const std::vector<FileScanSnapshot>& rows) {
        return LinuxCommandCatalog::executeDetailed(rows);
    };
    services.conflicts = [](const std::vector<FileScanSnapshot>& rows) {
        return LinuxRunningApps::conflicts(rows);
    };
    services.requestClose = [](const LinuxAppConflict& conflict) {
        return LinuxRunningApps::requestClose(conflict);
    };
    services.blockingProcess = [](const std::string& id) {
        return LinuxRunningApps::blockingProcess(id);
    };
    services.reportPermanentlyDeleted = [](std::int64_t bytes) {
        LinuxStatsReporter::reportPermanentlyDeleted(bytes);
    };
    return services;
}

CleanupFlow::CleanupFlow(std::shared_ptr<ScanDashboardModel> model, CleanupServices services,
                         CleanupWindow window)
    : shared_(std::make_shared<Shared>(
          Shared{std::move(model), std::move(services), std::move(window)})) {}

void CleanupFlow::log(const std::string& line) const {
    if (model().services.log) {
        model().services.log(line);
    }
}

// --- Preparation

// What the preparation measured off the main thread.
struct CleanupFlow::Prepared {
    std::vector<FileScanRule> rules;
    std::vector<FileScanSnapshot> fresh;
    LocalModelInventory inventory;
    std::vector<LinuxAppConflict> conflicts;
};

void CleanupFlow::cleanSelected() {
    ScanDashboardModel& m = model();
    if (m.scan.stale || m.scan.running || m.cleaning() || m.showingSelectionWarning()) {
        return;
    }
    if (m.totals().selectedBytes < 1 && !m.hasSelectedModel()) {
        return;
    }
    // Counted from the click: what is to check is known from the rows on
    // screen before anything is measured.
    auto checks = std::make_shared<CleanupCheckCount>(expectedChecks(m));
    m.cleanupPhase = cleanup_phase::Preparing{.toCheck = checks->shown().total};
    m.cleanupMessage.clear();
    log("cleanup preparation started");
    std::map<std::string, bool> selection;
    for (const auto& row : m.snapshots) {
        selection.insert_or_assign(row.id(), row.isSelected());
    }
    ++m.cleanPreparation;
    changed();
    rt::start(preparing(shared_, std::move(checks), std::move(selection), m.services.home,
                        m.configuredCustomFolders(), m.configuredProjectRoots(),
                        m.configuredExcludedPaths()));
}

CleanupCheckCount::Shares CleanupFlow::expectedChecks(const ScanDashboardModel& model) {
    std::set<std::string> projects;
    std::set<std::string> selectedProjects;
    std::size_t planned = 0;
    for (const auto& row : model.snapshots) {
        const bool project = row.rule().tool == LinuxProjectCatalog::kTool;
        const std::string root = project ? model.projectRootPath(row) : std::string();
        if (project) {
            projects.insert(root);
        }
        if (!row.isSelected() || !ScanDashboardModel::isCleanable(row.rule()) ||
            LinuxCommandCatalog::isCommand(row.id()) || LinuxLocalModels::modelID(row.id())) {
            continue;
        }
        ++planned;
        if (project) {
            selectedProjects.insert(root);
        }
    }
    const std::size_t rules =
        model.scanRules.empty() ? model.snapshots.size() : model.scanRules.size();
    return {projects.size(), rules, rules, planned, selectedProjects.size()};
}

rt::Task<void> CleanupFlow::preparing(std::shared_ptr<Shared> shared,
                                      std::shared_ptr<CleanupCheckCount> checks,
                                      std::map<std::string, bool> selection, std::string home,
                                      std::vector<std::string> customFolders,
                                      std::vector<std::string> projectRoots,
                                      std::vector<std::string> excluded) {
    using Stage = CleanupCheckCount::Stage;
    const Environment environment = shared->model->services.environment;
    const CleanupServices services = shared->services;
    const std::function<void()> show = showChecks(shared, checks);
    auto work = rt::countedOffMain([&] {
        auto projects = rt::spawn([&] {
            return LinuxProjectCatalog::rules(home, projectRoots, excluded,
                                              counting(checks, Stage::projects, show));
        });
        auto commands = rt::spawn([&] {
            return services.commandRows ? services.commandRows(selection)
                                        : std::vector<FileScanSnapshot>{};
        });
        auto inventory =
            rt::spawn([&] { return LinuxScanEngine::backgroundInventory(home, customFolders); });
        auto models =
            rt::spawn([&] { return LinuxLocalModels::load(home, environment, selection); });

        Prepared prepared;
        std::vector<FileScanRule> rules = LinuxCatalog::rules(environment);
        for (auto& rule : projects.join()) {
            rules.push_back(std::move(rule));
        }
        checks->finish(Stage::projects);
        show();
        for (auto& rule : inventory.join()) {
            rules.push_back(std::move(rule));
        }
        prepared.rules = LinuxDashboardSession::filteredRules(rules, excluded);
        prepared.fresh = LinuxScanEngine::scan(prepared.rules, selection,
                                               counting(checks, Stage::measure, show));
        checks->finish(Stage::measure);
        show();
        LinuxLocalModels::Loaded loaded = models.join();
        prepared.inventory = std::move(loaded.inventory);
        prepared.fresh.insert(prepared.fresh.end(), loaded.rows.begin(), loaded.rows.end());
        for (auto& row : commands.join()) {
            prepared.fresh.push_back(std::move(row));
        }
        std::vector<FileScanSnapshot> held;
        for (auto& row : prepared.fresh) {
            if (!ScanDashboardModel::isCleanable(row.rule())) {
                row = row.selecting(false);
            } else if (!LinuxCommandCatalog::isCommand(row.id())) {
                held.push_back(row);  // tool commands never wait for an application
            }
        }
        if (services.conflicts) {
            prepared.conflicts = services.conflicts(held);
        }
        return prepared;
    });
    Prepared prepared = co_await work;

    ScanDashboardModel& m = *shared->model;
    m.snapshots =
        m.snapshots.withRows(ShownRows::Rows(prepared.fresh.begin(), prepared.fresh.end()))
            .withInventory(std::move(prepared.inventory));
    // A close request of an abandoned preparation may still be out: its
    // answer belongs to that one, and this phase's buttons must work.
    cleanup_phase::AppConflict asking{.selection = std::move(selection),
                                      .rules = std::move(prepared.rules),
                                      .conflicts = std::move(prepared.conflicts),
                                      .checks = std::move(checks)};
    for (const auto& conflict : asking.conflicts) {
        std::string pids;
        for (const auto& process : conflict.processes) {
            pids += (pids.empty() ? "" : ",") + std::to_string(process.pid);
        }
        CleanupFlow(shared).log("cleanup app conflict name=" + conflict.processName +
                                " pids=" + pids);
    }
    if (asking.conflicts.empty()) {
        shared->changed();
        CleanupFlow(shared).recheck(std::move(asking.selection), std::move(asking.rules), {},
                                    std::move(asking.checks));
        co_return;
    }
    m.cleanupPhase = std::move(asking);
    CleanupFlow(shared).showNextConflict();
    shared->changed();
}

namespace {

// The categories of the conflict at index that are not in skipped nor, for an
// application that may be asked to close, held by one that is never closed.
std::vector<std::string> heldBesides(const std::vector<LinuxAppConflict>& conflicts,
                                     std::size_t index, const std::set<std::string>& skipped) {
    const LinuxAppConflict& conflict = conflicts[index];
    std::set<std::string> kept;
    if (conflict.closable()) {
        for (const auto& other : conflicts) {
            if (!other.closable()) {
                kept.insert(other.categoryIDs.begin(), other.categoryIDs.end());
            }
        }
    }
    std::vector<std::string> held;
    for (const auto& id : conflict.categoryIDs) {
        if (skipped.count(id) == 0 && kept.count(id) == 0) {
            held.push_back(id);
        }
    }
    return held;
}

}  // namespace

std::vector<std::string> CleanupFlow::stillHeld(const cleanup_phase::AppConflict& phase,
                                                std::size_t index) {
    return heldBesides(phase.conflicts, index, phase.skipped);
}

std::pair<std::size_t, std::size_t> CleanupFlow::conflictPosition(
    const cleanup_phase::AppConflict& phase) {
    // An application that is never asked to close can only be skipped: what
    // it holds is skipped by the time the ones after it come, and a later one
    // left with nothing else is never shown, so it is not counted.
    std::set<std::string> skipped = phase.skipped;
    std::size_t toShow = 0;
    for (std::size_t i = phase.index; i < phase.conflicts.size(); ++i) {
        const std::vector<std::string> held = heldBesides(phase.conflicts, i, skipped);
        if (held.empty()) {
            continue;
        }
        ++toShow;
        if (!phase.conflicts[i].closable()) {
            skipped.insert(held.begin(), held.end());
        }
    }
    return {phase.asked + 1, phase.asked + std::max<std::size_t>(toShow, 1)};
}

void CleanupFlow::showNextConflict() {
    auto* phase = std::get_if<cleanup_phase::AppConflict>(&model().cleanupPhase);
    if (phase == nullptr) {
        return;
    }
    for (; phase->index < phase->conflicts.size(); ++phase->index) {
        std::vector<std::string> held = stillHeld(*phase, phase->index);
        if (held.empty()) {
            continue;
        }
        LinuxAppConflict& conflict = phase->conflicts[phase->index];
        if (held.size() < conflict.categoryIDs.size()) {
            std::set<std::string> names;
            for (const auto& row : model().snapshots) {
                if (std::find(held.begin(), held.end(), row.id()) != held.end()) {
                    names.insert(row.rule().tool + " \u00B7 " + row.rule().name);
                }
            }
            conflict.categoryIDs = std::move(held);
            conflict.categoryNames.assign(names.begin(), names.end());
        }
        return;
    }
    continuePendingClean();
}

cleanup_phase::AppConflict* CleanupFlow::asking() const {
    auto* conflict = std::get_if<cleanup_phase::AppConflict>(&model().cleanupPhase);
    if (conflict == nullptr || conflict->closePending ||
        conflict->index >= conflict->conflicts.size()) {
        return nullptr;
    }
    return conflict;
}

void CleanupFlow::skipApp() {
    cleanup_phase::AppConflict* phase = asking();
    if (phase == nullptr) {
        return;
    }
    for (const auto& id : phase->conflicts[phase->index].categoryIDs) {
        phase->skipped.insert(id);
    }
    advanceAppConflict();
}

void CleanupFlow::askAppToClose() {
    cleanup_phase::AppConflict* phase = asking();
    if (phase == nullptr) {
        return;
    }
    const LinuxAppConflict conflict = phase->conflicts[phase->index];
    phase->closePending = true;
    log("cleanup app close requested name=" + conflict.processName);
    changed();
    rt::start(closing(shared_, model().cleanPreparation, conflict));
}

rt::Task<void> CleanupFlow::closing(std::shared_ptr<Shared> shared, std::int64_t number,
                                    LinuxAppConflict conflict) {
    const CleanupServices services = shared->services;
    auto request = rt::countedOffMain(
        [&] { return services.requestClose ? services.requestClose(conflict) : false; });
    bool closed = false;
    try {
        closed = co_await request;
    } catch (...) {
        closed = false;  // a request that failed leaves the application running
    }
    CleanupFlow flow(shared);
    flow.log("cleanup app close result name=" + conflict.processName +
             " closed=" + (closed ? "true" : "false"));
    ScanDashboardModel& m = *shared->model;
    auto* phase = std::get_if<cleanup_phase::AppConflict>(&m.cleanupPhase);
    // The answer of an earlier preparation changes nothing of a later one.
    if (phase == nullptr || number != m.cleanPreparation) {
        co_return;
    }
    phase->closePending = false;
    if (closed) {
        flow.advanceAppConflict();
    } else {
        phase->closeError = kAppDidNotClose;
    }
    shared->changed();
}

void CleanupFlow::advanceAppConflict() {
    auto* phase = std::get_if<cleanup_phase::AppConflict>(&model().cleanupPhase);
    if (phase == nullptr) {
        return;
    }
    phase->closeError.clear();
    ++phase->index;
    ++phase->asked;
    showNextConflict();
    changed();
}

template <class Phase>
bool CleanupFlow::leave() {
    ScanDashboardModel& m = model();
    if (!std::holds_alternative<Phase>(m.cleanupPhase)) {
        return false;
    }
    m.cleanupPhase = cleanup_phase::Idle{};
    changed();
    return true;
}

void CleanupFlow::cancelPendingClean() {
    if (leave<cleanup_phase::AppConflict>()) {
        log("cleanup preparation cancelled");
    }
}

void CleanupFlow::appConflictDismissed() {
    cancelPendingClean();
}

// --- Recheck and decision

void CleanupFlow::continuePendingClean() {
    auto* phase = std::get_if<cleanup_phase::AppConflict>(&model().cleanupPhase);
    if (phase == nullptr) {
        return;
    }
    cleanup_phase::AppConflict asked = std::move(*phase);
    recheck(std::move(asked.selection), std::move(asked.rules), std::move(asked.skipped),
            std::move(asked.checks));
}

void CleanupFlow::recheck(std::map<std::string, bool> selection, std::vector<FileScanRule> rules,
                          std::set<std::string> skipped,
                          std::shared_ptr<CleanupCheckCount> checks) {
    ScanDashboardModel& m = model();
    if (selection.empty()) {
        m.cleanupPhase = cleanup_phase::Idle{};
        changed();
        return;
    }
    if (!checks) {
        checks = std::make_shared<CleanupCheckCount>(CleanupCheckCount::Shares{});
    }
    // The count goes on where the preparation left it.
    const CleanupCheckCount::Shown shown = checks->shown();
    m.cleanupPhase = cleanup_phase::Preparing{
        .checked = shown.done, .toCheck = shown.total, .askingGit = shown.askingGit};
    // The preparation's late posts are not the recheck's to show.
    ++m.cleanPreparation;
    log("cleanup preparation continuing skippedAppCategories=" + std::to_string(skipped.size()));
    rt::start(rechecking(shared_, std::move(checks), std::move(selection), std::move(rules),
                         std::move(skipped)));
}

std::vector<std::string> CleanupFlow::skipLines(const std::set<std::string>& skipped,
                                                const std::vector<FileScanSnapshot>& rows) {
    std::vector<std::string> lines;
    for (const auto& id : skipped) {
        auto row = std::find_if(rows.begin(), rows.end(),
                                [&id](const FileScanSnapshot& r) { return r.id() == id; });
        const std::string name = row != rows.end() ? row->rule().name : id;
        lines.push_back("Skipped " + name + ": its application was left running.");
    }
    return lines;
}

CleanupFlow::Risk CleanupFlow::selectedRisk(const std::vector<FileScanSnapshot>& rows) {
    Risk risk;
    for (const auto& row : rows) {
        if (!row.isSelected()) {
            continue;
        }
        const CleanupRisk grade = LinuxCatalog::risk(row.rule());
        risk.warning = risk.warning || grade == CleanupRisk::caution;
        risk.danger = risk.danger || grade == CleanupRisk::danger;
    }
    return risk;
}

bool CleanupFlow::runsWithoutReview(bool confirmBeforeCleaning, bool hasCompletedFirstClean,
                                    Risk risk, const LinuxCleanupPlan& plan,
                                    const std::vector<FileScanSnapshot>& commands,
                                    const LinuxModelCleanupPlan& modelPlan) {
    return !confirmBeforeCleaning && hasCompletedFirstClean && !risk.warning && !risk.danger &&
           plan.skippedPaths.empty() && commands.empty() && modelPlan.isEmpty();
}

rt::Task<void> CleanupFlow::rechecking(std::shared_ptr<Shared> shared,
                                       std::shared_ptr<CleanupCheckCount> checks,
                                       std::map<std::string, bool> selection,
                                       std::vector<FileScanRule> rules,
                                       std::set<std::string> skipped) {
    using Stage = CleanupCheckCount::Stage;
    for (const auto& id : skipped) {
        selection.insert_or_assign(id, false);
    }
    LinuxDashboardSession::RecheckRequest asked{
        .selection = std::move(selection),
        .rules = std::move(rules),
        .home = shared->model->services.home,
        .environment = shared->model->services.environment,
        .projectRoots = shared->model->configuredProjectRoots(),
        .commandRows = shared->services.commandRows};
    const auto recheck = shared->services.recheck;
    const std::function<void()> show = showChecks(shared, checks);
    const LinuxDashboardSession::RecheckProgress progress{
        .measuring = counting(checks, Stage::remeasure, show),
        .measured =
            [checks, show] {
                checks->finish(Stage::remeasure);
                show();
            },
        .planning = counting(checks, Stage::planRows, show),
        .projects = counting(checks, Stage::planProjects, show)};
    auto work = rt::countedOffMain([&] {
        Rechecked rechecked = recheck(asked, progress);
        checks->finish(Stage::planRows);
        checks->finish(Stage::planProjects);
        show();
        return rechecked;
    });
    Rechecked rechecked = co_await work;

    ScanDashboardModel& m = *shared->model;
    // The page keeps showing what the user selected, skipped categories too.
    std::vector<LinuxScanRow> shown;
    for (const auto& row : rechecked.fresh) {
        shown.emplace_back(skipped.count(row.id()) != 0 ? row.selecting(true) : row);
    }
    m.snapshots = m.snapshots.withRows(std::move(shown)).withInventory(rechecked.inventory);
    std::vector<FileScanSnapshot> shownRows;
    for (const auto& row : m.snapshots) {
        shownRows.push_back(figuresOf(row));
    }
    std::vector<std::string> lines = skipLines(skipped, shownRows);
    const LinuxCleanupMode mode =
        m.moveToTrash() ? LinuxCleanupMode::trash : LinuxCleanupMode::permanent;

    LinuxCleanRun::Work& planned = rechecked.work;
    if (planned.plan.entries.empty() && planned.commands.empty() && planned.modelPlan.isEmpty()) {
        CleanupRecord record;
        record.mode = recordMode(mode);
        record.skipped = lines;
        record.skipped.insert(record.skipped.end(), planned.plan.skippedPaths.begin(),
                              planned.plan.skippedPaths.end());
        if (record.skipped.empty()) {
            record.skipped.push_back(kNothingCleanable);
        }
        m.cleanupPhase = cleanup_phase::Result{.record = std::move(record)};
        shared->changed();
        co_return;
    }

    const Risk risk = selectedRisk(rechecked.fresh);
    LinuxCleanRun::Request request{.plan = std::move(planned.plan),
                                   .modelPlan = std::move(planned.modelPlan),
                                   .commands = std::move(planned.commands),
                                   .mode = mode,
                                   .home = m.services.home,
                                   .projectRoots = m.configuredProjectRoots(),
                                   .skipped = std::move(lines)};
    if (runsWithoutReview(m.confirmBeforeCleaning, m.hasCompletedFirstManualCleanConfirm, risk,
                          request.plan, request.commands, *request.modelPlan)) {
        shared->changed();
        CleanupFlow(shared).runClean(std::move(request));
        co_return;
    }
    m.cleanupPhase = cleanup_phase::Review{
        .request = std::move(request), .hasWarning = risk.warning, .hasDanger = risk.danger};
    shared->changed();
}

// --- Run

std::string CleanupFlow::summaryMessage(const Summary& summary) {
    const bool trash = summary.mode == LinuxCleanupMode::trash;
    std::string message = std::string(trash ? "Moved to Trash" : "Deleted") + " " +
                          text::groupedCount(summary.completed) + " items (about " +
                          text::formatByteCount(summary.bytes) + ").";
    if (trash && summary.completed > 0) {
        message += " Empty Trash to reclaim disk space.";
    }
    if (summary.commandRows > 0) {
        message += " Tool commands completed " + text::groupedCount(summary.commandsSucceeded) +
                   " actions; actual freed space may differ from estimates.";
    }
    if (!summary.failures.empty()) {
        message += " " + text::groupedCount(summary.failures.size()) +
                   " paths failed or were skipped: " + joinFirstTwo(summary.failures);
    }
    if (!summary.commandErrors.empty()) {
        message += " Command errors: " + joinFirstTwo(summary.commandErrors);
    }
    if (!summary.historyError.empty()) {
        message += " WARNING: History could not be saved (" + summary.historyError + ")";
        message += summary.trashedNothing
                       ? "."
                       : "; do not empty Trash until you have restored anything you need.";
    }
    return message;
}

// What a run did, gathered off the main thread.
struct CleanupFlow::Ran {
    CleanupRecord record;
    Summary summary;
    ScanDashboardModel::FooterFigures footer;
};

void CleanupFlow::runClean(LinuxCleanRun::Request request) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    model().cleanupPhase = cleanup_phase::Running{.stop = stop};
    rt::start(running(shared_, std::move(stop), std::move(request)));
}

void CleanupFlow::stopAfterCurrentItem() {
    auto* run = std::get_if<cleanup_phase::Running>(&model().cleanupPhase);
    if (run == nullptr || run->stopping) {
        return;
    }
    run->stopping = true;
    if (run->stop) {
        run->stop->store(true);
    }
    log("cleanup stopping after the current item");
    changed();
}

LinuxCleanRun::Steps CleanupFlow::runSteps(const std::shared_ptr<Shared>& shared) {
    LinuxCleanRun::Steps steps;
    steps.runCommands = shared->services.runCommands;
    // A few updates a second reach the window, the newest at most an
    // interval late (an entry that takes long, a tool command, is counted
    // while it runs, not only after it) and the last one at once.
    struct Newest {
        std::mutex mutex;
        std::size_t done = 0;
        std::size_t total = 0;
        bool posted = false;
    };
    auto newest = std::make_shared<Newest>();
    steps.progress = [shared, newest, next = Clock::time_point()](std::size_t done,
                                                                  std::size_t total) mutable {
        {
            std::lock_guard lock(newest->mutex);
            newest->done = done;
            newest->total = total;
            // The last one goes at once, whatever is on its way.
            if (std::exchange(newest->posted, true) && done < total) {
                return;
            }
        }
        auto show = [shared, newest] {
            std::size_t shownDone = 0;
            std::size_t shownTotal = 0;
            {
                std::lock_guard lock(newest->mutex);
                shownDone = newest->done;
                shownTotal = newest->total;
                newest->posted = false;
            }
            ScanDashboardModel& m = *shared->model;
            if (auto* run = std::get_if<cleanup_phase::Running>(&m.cleanupPhase)) {
                run->itemsDone = shownDone;
                run->itemsTotal = shownTotal;
                shared->changed();
            }
        };
        const Clock::time_point now = Clock::now();
        if (done >= total || now >= next) {
            next = now + kProgressInterval;
            rt::mainExecutor().post(std::move(show));
        } else {
            rt::mainExecutor().postAfter(next - now, std::move(show));
            next += kProgressInterval;
        }
    };
    return steps;
}

std::function<void(std::size_t, std::size_t)> CleanupFlow::counting(
    std::shared_ptr<CleanupCheckCount> checks, CleanupCheckCount::Stage stage,
    std::function<void()> show) {
    return [checks = std::move(checks), stage, show = std::move(show)](std::size_t done,
                                                                       std::size_t total) {
        checks->count(stage, done, total);
        show();
    };
}

std::function<void()> CleanupFlow::showChecks(const std::shared_ptr<Shared>& shared,
                                              std::shared_ptr<CleanupCheckCount> checks) {
    // A few updates a second reach the window, each reading the count as it
    // is by then: the newest at most an interval late, the whole count at
    // once (before the review that follows it).
    struct Pending {
        std::mutex mutex;
        bool posted = false;
        Clock::time_point next{};
    };
    auto pending = std::make_shared<Pending>();
    const std::int64_t number = shared->model->cleanPreparation;
    return [shared, checks = std::move(checks), pending, number] {
        const CleanupCheckCount::Shown now = checks->shown();
        const bool whole = now.done >= now.total;
        Clock::duration wait{};
        {
            std::lock_guard lock(pending->mutex);
            if (pending->posted && !whole) {
                return;  // the one on its way reads this too
            }
            pending->posted = true;
            const Clock::time_point at = Clock::now();
            wait = whole ? Clock::duration::zero()
                         : std::max(Clock::duration::zero(), pending->next - at);
            pending->next = std::max(at, pending->next) + kProgressInterval;
        }
        auto update = [shared, checks, pending, number] {
            {
                std::lock_guard lock(pending->mutex);
                pending->posted = false;
            }
            ScanDashboardModel& m = *shared->model;
            auto* preparing = std::get_if<cleanup_phase::Preparing>(&m.cleanupPhase);
            if (preparing == nullptr || number != m.cleanPreparation) {
                return;
            }
            const CleanupCheckCount::Shown shown = checks->shown();
            preparing->checked = std::max(preparing->checked, shown.done);
            preparing->toCheck = std::max(preparing->toCheck, shown.total);
            preparing->askingGit = shown.askingGit;
            shared->changed();
        };
        if (wait == Clock::duration::zero()) {
            rt::mainExecutor().post(std::move(update));
        } else {
            rt::mainExecutor().postAfter(wait, std::move(update));
        }
    };
}

rt::Task<void> CleanupFlow::running(std::shared_ptr<Shared> shared,
                                    std::shared_ptr<std::atomic<bool>> stop,
                                    const LinuxCleanRun::Request request) {
    // A started run always ends with its record: the program waits for it
    // whatever it is asked meanwhile (its end or a signal only stop it
    // after the entry it is on).
    rt::ProcessJobs::Job lasting(rt::ProcessJobs::Kind::lasting);
    CleanupFlow flow(shared);
    const LinuxCleanupMode mode = request.mode;
    flow.log(
        "cleanup started fileItems=" + std::to_string(request.plan.entries.size()) +
        " modelFiles=" + std::to_string(request.modelPlan ? request.modelPlan->files.size() : 0) +
        " commandCategories=" + std::to_string(request.commands.size()) +
        " mode=" + (mode == LinuxCleanupMode::trash ? "trash" : "permanent"));
    shared->model->cleanupPhase = cleanup_phase::Running{
        .itemsTotal = LinuxCleanRun::itemCount(request), .stopping = stop->load(), .stop = stop};
    shared->changed();
    const LinuxCleanRun::Steps steps = runSteps(shared);
    const CleanupServices services = shared->services;
    const auto loadFooter = shared->model->services.loadFooter;
    auto work = rt::offMain([&] {
        const LinuxCleanRun::Outcome outcome = CleanCancellation::withStopPredicate(
            [stop] { return stop->load() || rt::ProcessJobs::stopRequested(); },
            [&] { return LinuxCleanRun::run(request, steps); });
        Ran ran;
        Summary& summary = ran.summary;
        summary.mode = mode;
        summary.commandRows = request.commands.size();
        for (const auto& command : outcome.record.commands) {
            if (command.succeeded) {
                ++summary.commandsSucceeded;
            } else if (command.message) {
                summary.commandErrors.push_back(*command.message);
            }
        }
        summary.failures = outcome.failures();
        summary.completed = outcome.completed();
        summary.bytes = outcome.bytes();
        summary.historyError = outcome.historyError;
        summary.trashedNothing = !outcome.record.movedAnythingToTrash();
        ran.record = outcome.record;
        if (mode == LinuxCleanupMode::permanent && services.reportPermanentlyDeleted) {
            services.reportPermanentlyDeleted(summary.bytes);
        }
        ran.footer = loadFooter(request.home);
        return ran;
    });
    Ran ran = co_await work;

    ScanDashboardModel& m = *shared->model;
    const Summary& summary = ran.summary;
    if (summary.completed > 0 || summary.commandsSucceeded > 0) {
        m.hasCompletedFirstManualCleanConfirm = true;
        if (m.services.settings != nullptr) {
            m.services.settings->set(settings::hasCompletedFirstManualCleanConfirm, true);
        }
    }
    m.cleanupMessage = summaryMessage(summary);
    m.cleanupPhase = cleanup_phase::Result{.record = std::move(ran.record),
                                           .historyError = summary.historyError};
    m.applyFooter(ran.footer);
    flow.log("cleanup complete fileItems=" + std::to_string(summary.completed) +
             " bytes=" + std::to_string(summary.bytes) +
             " commandSuccess=" + std::to_string(summary.commandsSucceeded) +
             " failures=" + std::to_string(failureCount(summary)));
    // A program on its way out starts no new scan.
    shared->settle(rt::ProcessJobs::ending() ? ScanDashboardEffects{} : m.startScan());
}

// --- Sheet actions

void CleanupFlow::confirmReview() {
    auto* phase = std::get_if<cleanup_phase::Review>(&model().cleanupPhase);
    if (phase == nullptr) {
        return;
    }
    LinuxCleanRun::Request request = std::move(phase->request);
    runClean(std::move(request));
    changed();
}

void CleanupFlow::cancelReview() {
    leave<cleanup_phase::Review>();
}

void CleanupFlow::reviewDismissed() {
    cancelReview();
}

void CleanupFlow::confirmSelectionWarning() {
    ScanDashboardModel& m = model();
    if (!m.selectionWarning) {
        return;
    }
    std::vector<std::string> ids = std::move(*m.selectionWarning);
    m.selectionWarning.reset();
    ScanDashboardEffects effects = m.applySelection(ids, true);
    // The groups' tooltips change: the walk restyles their boxes after the render.
    effects.emplace_back(scan_effect::NameDisclosures{});
    settle(std::move(effects));
}

void CleanupFlow::cancelSelectionWarning() {
    model().selectionWarning.reset();
    changed();
}

void CleanupFlow::selectionWarningDismissed() {
    cancelSelectionWarning();
}

void CleanupFlow::closeResult() {
    leave<cleanup_phase::Result>();
}

void CleanupFlow::showHistory(const std::function<void()>& openHistory) {
    closeResult();
    if (openHistory) {
        openHistory();
    }
}

}  // namespace quorvel
