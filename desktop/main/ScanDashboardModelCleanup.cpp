/*
 * Carries a clean-up from the click to its result through one phase variable: preparing, questions
 * about apps in the way, a recheck, a review if one is needed, the run and the result. Slow work
 * goes out as effects, and its answers come back as later calls. cleanPreparation_ goes up at the
 * click, at the recheck and at the start of the run; an answer counts if it carries the current
 * number and finds the phase it belongs to. A nullopt means that the call did not apply and
 * changed nothing.
 */
#include "desktop/main/ScanDashboardModel.hpp"

#include <algorithm>
#include <utility>

#include "core/CleanupRecord.hpp"
#include "desktop/main/ScanDashboardModelParts.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "linux/models/LinuxModelCleanupPlan.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"

namespace quorvel {

// The clean-up, from the clean button to its result.

using namespace model_parts;

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::cleanSelected() {
    if (state_.scan.stale || state_.scan.running || cleaning() || showingSelectionWarning()) {
        return std::nullopt;
    }
    // A selected model is let through even with no selected bytes counted; without either there is
    // nothing to prepare.
    if (totals().selectedBytes < 1 && !hasSelectedModel()) {
        return std::nullopt;
    }
    // Counted from the click: what is to check is known from the rows on
    // screen before anything is measured.
    auto checks = std::make_shared<CleanupCheckCount>(expectedChecks());
    cleanupPhase_ = cleanup_phase::Preparing{.toCheck = checks->shown().total};
    state_.cleanupMessage.clear();
    // The choice is copied by row id, so a row ticked or unticked after the click does not change
    // what this preparation works on.
    std::map<std::string, bool> selection;
    for (const auto& row : state_.snapshots) {
        selection.insert_or_assign(row.id(), row.isSelected());
    }
    ++cleanPreparation_;
    return logged("cleanup preparation started",
                  scan_effect::PrepareClean{.preparation = cleanPreparation_,
                                            .checks = std::move(checks),
                                            .selection = std::move(selection),
                                            .customFolders = configuredCustomFolders(),
                                            .projectRoots = configuredProjectRoots(),
                                            .excluded = configuredExcludedPaths()});
}

// Estimates the checks from the rows on screen. With no scan rules and four rows, two of them
// project rows under one root, where one of those two and one other row are planned, the shares
// are 1 project, 4 and 4 rules, 2 planned and 1 selected project.
CleanupCheckCount::Shares ScanDashboardModel::expectedChecks() const {
    std::set<std::string> projects;
    std::set<std::string> selectedProjects;
    std::size_t planned = 0;
    for (const auto& row : state_.snapshots) {
        const bool project = row.rule().tool == LinuxProjectCatalog::kTool;
        const std::string root = project ? projectRootPath(row) : std::string();
        if (project) {
            projects.insert(root);
        }
        // Such rows add nothing to planned, though a project row among them has already put its
        // root into projects.
        if (!row.isSelected() || !isCleanable(row.rule()) ||
            LinuxCommandCatalog::isCommand(row.id()) || LinuxLocalModels::modelID(row.id())) {
            continue;
        }
        ++planned;
        if (project) {
            selectedProjects.insert(root);
        }
    }
    const std::size_t rules =
        state_.scanRules.empty() ? state_.snapshots.size() : state_.scanRules.size();
    return {projects.size(), rules, rules, planned, selectedProjects.size()};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::cleanupChecked(
    std::int64_t preparation, CleanupCheckCount::Shown shown) {
    auto* preparing = std::get_if<cleanup_phase::Preparing>(&cleanupPhase_);
    if (preparing == nullptr || preparation != cleanPreparation_) {
        return std::nullopt;
    }
    // A post with lower numbers does not set the count back: with 7 of 20 held, a post of 5 of 20
    // leaves it at 7. askingGit simply takes the latest value.
    preparing->checked = std::max(preparing->checked, shown.done);
    preparing->toCheck = std::max(preparing->toCheck, shown.total);
    preparing->askingGit = shown.askingGit;
    return Effects{};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::cleanupPrepared(
    std::int64_t preparation, CleanupPreparation prepared) {
    if (!std::holds_alternative<cleanup_phase::Preparing>(cleanupPhase_) ||
        preparation != cleanPreparation_) {
        return std::nullopt;
    }
    // The fresh rows must be in place before the conflicts are handled, as showNextConflict takes
    // the category names from state_.snapshots.
    state_.snapshots =
        state_.snapshots.withRows(ShownRows::Rows(prepared.fresh.begin(), prepared.fresh.end()))
            .withInventory(std::move(prepared.inventory));
    cleanup_phase::AppConflict asking{.selection = std::move(prepared.selection),
                                      .rules = std::move(prepared.rules),
                                      .conflicts = std::move(prepared.conflicts),
                                      .checks = std::move(prepared.checks)};
    Effects effects;
    for (const auto& conflict : asking.conflicts) {
        std::string pids;
        for (const auto& process : conflict.processes) {
            pids += (pids.empty() ? "" : ",") + std::to_string(process.pid);
        }
        log(effects, "cleanup app conflict name=" + conflict.processName + " pids=" + pids);
    }
    // Kept apart so that the conflict lines logged above come before the effects of the next step.
    Effects next;
    if (asking.conflicts.empty()) {
        next = recheck(std::move(asking.selection), std::move(asking.rules), {},
                       std::move(asking.checks));
    } else {
        // Set before the call, because showNextConflict reads the conflicts from cleanupPhase_.
        cleanupPhase_ = std::move(asking);
        next = showNextConflict();
    }
    for (ScanDashboardEffect& effect : next) {
        effects.push_back(std::move(effect));
    }
    return effects;
}

// Moves index to the next conflict that still holds categories and stops there for an answer. When
// none is left it goes on to the recheck by itself, which replaces the phase, so a pointer into
// the old AppConflict must not be used after this call.
ScanDashboardModel::Effects ScanDashboardModel::showNextConflict() {
    auto* phase = std::get_if<cleanup_phase::AppConflict>(&cleanupPhase_);
    if (phase == nullptr) {
        return {};
    }
    for (; phase->index < phase->conflicts.size(); ++phase->index) {
        std::vector<std::string> held = CleanupSteps::stillHeld(*phase, phase->index);
        if (held.empty()) {
            continue;
        }
        LinuxAppConflict& conflict = phase->conflicts[phase->index];
        // Some categories have dropped out, so the question and a later skipApp must cover the
        // held ones alone. The names go through a set, which sorts them and drops doubles.
        if (held.size() < conflict.categoryIDs.size()) {
            std::set<std::string> names;
            for (const auto& row : state_.snapshots) {
                if (std::find(held.begin(), held.end(), row.id()) != held.end()) {
                    names.insert(row.rule().tool + " \u00B7 " + row.rule().name);
                }
            }
            conflict.categoryIDs = std::move(held);
            conflict.categoryNames.assign(names.begin(), names.end());
        }
        return {};
    }
    return continuePendingClean().value_or(Effects{});
}

// Gives null while a close request is pending too, so neither a skip nor a second request can act
// before the answer is in.
cleanup_phase::AppConflict* ScanDashboardModel::askingApp() {
    auto* conflict = std::get_if<cleanup_phase::AppConflict>(&cleanupPhase_);
    if (conflict == nullptr || conflict->closePending ||
        conflict->index >= conflict->conflicts.size()) {
        return nullptr;
    }
    return conflict;
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::skipApp() {
    cleanup_phase::AppConflict* phase = askingApp();
    if (phase == nullptr) {
        return std::nullopt;
    }
    // The ids must be in skipped before the advance: showNextConflict hands the phase to stillHeld
    // to decide which later conflicts still matter, and recheck turns these ids off.
    for (const auto& id : phase->conflicts[phase->index].categoryIDs) {
        phase->skipped.insert(id);
    }
    return advanceAppConflict();
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::askAppToClose() {
    cleanup_phase::AppConflict* phase = askingApp();
    if (phase == nullptr) {
        return std::nullopt;
    }
    phase->closePending = true;
    const LinuxAppConflict& conflict = phase->conflicts[phase->index];
    // The number is not raised for this request, so the answer still matches in appCloseAnswered
    // unless a recheck or a new click comes first.
    return logged("cleanup app close requested name=" + conflict.processName,
                  scan_effect::CloseApp{.preparation = cleanPreparation_, .conflict = conflict});
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appCloseAnswered(
    std::int64_t preparation, bool closed) {
    auto* phase = std::get_if<cleanup_phase::AppConflict>(&cleanupPhase_);
    // The answer of an earlier preparation changes nothing of a later one.
    if (phase == nullptr || preparation != cleanPreparation_) {
        return std::nullopt;
    }
    phase->closePending = false;
    if (closed) {
        return advanceAppConflict();
    }
    // The index stays where it is, so the same app can be asked again or skipped.
    phase->closeError = CleanupSteps::kAppDidNotClose;
    return Effects{};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::advanceAppConflict() {
    auto* phase = std::get_if<cleanup_phase::AppConflict>(&cleanupPhase_);
    if (phase == nullptr) {
        return std::nullopt;
    }
    phase->closeError.clear();
    // Both go up by one for an answer, but index can go further: if the first conflict is answered
    // and the second holds nothing, index goes from 0 to 2 while asked has gone up by one.
    ++phase->index;
    ++phase->asked;
    return showNextConflict();
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::continuePendingClean() {
    auto* phase = std::get_if<cleanup_phase::AppConflict>(&cleanupPhase_);
    if (phase == nullptr) {
        return std::nullopt;
    }
    // Taken out of the variant first, since recheck replaces the phase these parts live in.
    cleanup_phase::AppConflict asked = std::move(*phase);
    return recheck(std::move(asked.selection), std::move(asked.rules), std::move(asked.skipped),
                   std::move(asked.checks));
}

// Sends the second check, with the skipped categories turned off. An empty selection ends the
// clean-up in Idle without any effect, and a missing counter is replaced by one with zero shares.
ScanDashboardModel::Effects ScanDashboardModel::recheck(std::map<std::string, bool> selection,
                                                        std::vector<FileScanRule> rules,
                                                        std::set<std::string> skipped,
                                                        std::shared_ptr<CleanupCheckCount> checks) {
    if (selection.empty()) {
        cleanupPhase_ = cleanup_phase::Idle{};
        return {};
    }
    if (!checks) {
        checks = std::make_shared<CleanupCheckCount>(CleanupCheckCount::Shares{});
    }
    // The count goes on where the preparation left it.
    const CleanupCheckCount::Shown shown = checks->shown();
    cleanupPhase_ = cleanup_phase::Preparing{
        .checked = shown.done, .toCheck = shown.total, .askingGit = shown.askingGit};
    // The preparation's late posts are not the recheck's to show.
    ++cleanPreparation_;
    std::string line =
        "cleanup preparation continuing skippedAppCategories=" + std::to_string(skipped.size());
    for (const auto& id : skipped) {
        // Overwrites an earlier true: with a and b selected and a skipped, the request carries a
        // as false and b as true. The skipped set travels along as well, so that cleanupRechecked
        // can show a as selected again.
        selection.insert_or_assign(id, false);
    }
    return logged(std::move(line),
                  scan_effect::Recheck{.preparation = cleanPreparation_,
                                       .checks = std::move(checks),
                                       .request = {.selection = std::move(selection),
                                                   .rules = std::move(rules),
                                                   .home = services.home,
                                                   .environment = services.environment,
                                                   .projectRoots = configuredProjectRoots(),
                                                   .excluded = configuredExcludedPaths(),
                                                   .commandRows = {}},
                                       .skipped = std::move(skipped)});
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::cleanupRechecked(
    std::int64_t preparation, LinuxDashboardSession::Rechecked rechecked,
    const std::set<std::string>& skipped, CleanupMode mode) {
    if (!std::holds_alternative<cleanup_phase::Preparing>(cleanupPhase_) ||
        preparation != cleanPreparation_) {
        return std::nullopt;
    }
    // The page keeps showing what the user selected, skipped categories too.
    std::vector<LinuxScanRow> shown;
    for (const auto& row : rechecked.fresh) {
        shown.emplace_back(skipped.count(row.id()) != 0 ? row.selecting(true) : row);
    }
    state_.snapshots =
        state_.snapshots.withRows(std::move(shown)).withInventory(rechecked.inventory);
    std::vector<std::string> lines = CleanupSteps::skipLines(skipped, rechecked.fresh);

    LinuxCleanRun::Work& planned = rechecked.work;
    // With no files, commands or models left there is nothing to run, so the result comes at once.
    // Its record lists the skip lines first, then the plan's skipped paths, and falls back to
    // kNothingCleanable so that the list is not empty.
    if (planned.plan.entries.empty() && planned.commands.empty() && planned.modelPlan.isEmpty()) {
        CleanupRecord record;
        record.mode = mode;
        record.skipped = lines;
        record.skipped.insert(record.skipped.end(), planned.plan.skippedPaths.begin(),
                              planned.plan.skippedPaths.end());
        if (record.skipped.empty()) {
            record.skipped.push_back(CleanupSteps::kNothingCleanable);
        }
        cleanupPhase_ = cleanup_phase::Result{.record = std::move(record)};
        return Effects{};
    }

    // Taken from the fresh rows, not from state_.snapshots, where the skipped categories are
    // marked as selected again and would count towards the risk.
    const CleanupSteps::Risk risk = CleanupSteps::selectedRisk(rechecked.fresh);
    LinuxCleanRun::Request request{.plan = std::move(planned.plan),
                                   .modelPlan = std::move(planned.modelPlan),
                                   .commands = std::move(planned.commands),
                                   .mode = mode,
                                   .home = services.home,
                                   .projectRoots = configuredProjectRoots(),
                                   .skipped = std::move(lines)};
    // Reads from request, because the moves above have emptied planned. If a review is needed, the
    // request waits in the phase until confirmReview hands it on.
    if (CleanupSteps::runsWithoutReview(state_.confirmBeforeCleaning,
                                        state_.hasCompletedFirstManualCleanConfirm, risk,
                                        request.plan, request.commands, *request.modelPlan)) {
        return startCleanRun(std::move(request));
    }
    cleanupPhase_ = cleanup_phase::Review{
        .request = std::move(request), .hasWarning = risk.warning, .hasDanger = risk.danger};
    return Effects{};
}

// The one way into a run: from a confirmed review, from a recheck that needs no review, and from
// the app data removal. The log line and the item count are taken before the request is moved into
// the effect.
ScanDashboardModel::Effects ScanDashboardModel::startCleanRun(LinuxCleanRun::Request request) {
    const CleanupMode mode = request.mode;
    std::string line =
        "cleanup started fileItems=" + std::to_string(request.plan.entries.size()) +
        " modelFiles=" + std::to_string(request.modelPlan ? request.modelPlan->files.size() : 0) +
        " commandCategories=" + std::to_string(request.commands.size()) +
        " mode=" + (mode == CleanupMode::trash ? "trash" : "permanent");
    // One flag with two holders: the phase keeps it for stopAfterCurrentItem, and the effect takes
    // it along to the run.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    cleanupPhase_ =
        cleanup_phase::Running{.itemsTotal = LinuxCleanRun::itemCount(request), .stop = stop};
    // Late answers of the preparation are not the run's.
    ++cleanPreparation_;
    return logged(std::move(line), scan_effect::RunClean{.preparation = cleanPreparation_,
                                                         .request = std::move(request),
                                                         .stop = std::move(stop)});
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::confirmReview() {
    auto* phase = std::get_if<cleanup_phase::Review>(&cleanupPhase_);
    if (phase == nullptr) {
        return std::nullopt;
    }
    // Moved out before the call, because startCleanRun puts Running in the place of the Review
    // that owns it.
    LinuxCleanRun::Request request = std::move(phase->request);
    return startCleanRun(std::move(request));
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::cleanRunProgress(
    std::int64_t preparation, std::size_t done, std::size_t total) {
    auto* run = std::get_if<cleanup_phase::Running>(&cleanupPhase_);
    if (run == nullptr || preparation != cleanPreparation_) {
        return std::nullopt;
    }
    run->itemsDone = done;
    run->itemsTotal = total;
    return Effects{};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::stopAfterCurrentItem() {
    auto* run = std::get_if<cleanup_phase::Running>(&cleanupPhase_);
    if (run == nullptr || run->stopping) {
        return std::nullopt;
    }
    // The phase stays Running, since cleanRunFinished is what ends it and accepts no other phase.
    // A second call finds stopping set and returns nullopt.
    run->stopping = true;
    if (run->stop) {
        run->stop->store(true);
    }
    Effects effects;
    log(effects, "cleanup stopping after the current item");
    return effects;
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::cleanRunFinished(
    std::int64_t preparation, CleanupRan ran, bool programEnding) {
    if (!std::holds_alternative<cleanup_phase::Running>(cleanupPhase_) ||
        preparation != cleanPreparation_) {
        return std::nullopt;
    }
    Effects effects;
    const CleanupSteps::Summary& summary = ran.summary;
    // A run that completed no item and no command leaves the setting as it was, so the next
    // runsWithoutReview is not told of a first clean-up.
    if (summary.completed > 0 || summary.commandsSucceeded > 0) {
        state_.hasCompletedFirstManualCleanConfirm = true;
        effects.emplace_back(
            scan_effect::WriteSetting{settings::hasCompletedFirstManualCleanConfirm, true});
    }
    state_.cleanupMessage = CleanupSteps::summaryMessage(summary);
    // The record is moved out of ran on its own; summary still refers to ran.summary and is read
    // again for the log below.
    cleanupPhase_ = cleanup_phase::Result{.record = std::move(ran.record),
                                          .historyError = summary.historyError};
    applyFooter(ran.footer);
    log(effects, "cleanup complete fileItems=" + std::to_string(summary.completed) +
                     " bytes=" + std::to_string(summary.bytes) +
                     " commandSuccess=" + std::to_string(summary.commandsSucceeded) +
                     " failures=" + std::to_string(CleanupSteps::failureCount(summary)));
    // A program on its way out starts no new scan.
    if (!programEnding) {
        for (ScanDashboardEffect& effect : startScan()) {
            effects.push_back(std::move(effect));
        }
    }
    return effects;
}

// Goes back to Idle from the named phase alone, so cancelling a review cannot end a run. The
// preparation number is not raised: a late close answer finds no AppConflict, and after the next
// click its number no longer matches.
template <class Phase>
std::optional<ScanDashboardModel::Effects> ScanDashboardModel::leaveCleanup() {
    if (!std::holds_alternative<Phase>(cleanupPhase_)) {
        return std::nullopt;
    }
    cleanupPhase_ = cleanup_phase::Idle{};
    return Effects{};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::cancelPendingClean() {
    std::optional<Effects> left = leaveCleanup<cleanup_phase::AppConflict>();
    // Logged only if questions were really open; otherwise the nullopt is passed on as it is.
    if (left) {
        log(*left, "cleanup preparation cancelled");
    }
    return left;
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::cancelReview() {
    return leaveCleanup<cleanup_phase::Review>();
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::closeResult() {
    return leaveCleanup<cleanup_phase::Result>();
}

}  // namespace quorvel
