/*
 * Moves the model through a scan without measuring anything itself: startScan raises the
 * generation and returns a RunScan effect, publishScanBatch merges each batch over the rows shown
 * at the start, and finishScan stores the rules, hands the rows to the cache and asks for
 * estimates. Results come back with the generation or estimate revision they were made for, and
 * one that no longer matches is dropped with nullopt. The rescan pass and the history watch go
 * through startScan, so its refusals hold for them too. The prepare functions touch no model
 * state, so they can run off the main thread.
 */
#include "desktop/main/ScanDashboardModel.hpp"

#include <iterator>
#include <utility>

#include "core/ByteCount.hpp"
#include "core/FileScanEngine.hpp"
#include "core/ProjectArtifact.hpp"
#include "desktop/main/ScanDashboardModelParts.hpp"
#include "linux/automation/LinuxBackgroundScan.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/CleanupRisk.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "linux/session/LinuxScanCollection.hpp"
#include "platform/Environment.hpp"

namespace quorvel {

// The scan, its publishes and finish, the rescan loop, the history watch
// and the estimates.

using namespace model_parts;

ScanDashboardModel::Effects ScanDashboardModel::startScan() {
    // A refusal leaves the generation alone, so the results of a scan already running still count
    // as current.
    if (state_.scan.running || cleaning() || showingSelectionWarning()) {
        return {};
    }
    ScanRun run;
    run.shown = state_.snapshots.shared();
    state_.scan.running = true;
    state_.scan.projectsRunning = true;
    state_.scan.stale = true;
    // With rows on screen, their figures and date stay until newer ones arrive. With none, the old
    // figures would describe nothing, so they are cleared.
    if (state_.snapshots.empty()) {
        state_.selectedReadyBytes = 0;
        state_.quickReadyBytes = 0;
        state_.unavailableSelectedBytes = 0;
        state_.quickReadyByCategory.clear();
        state_.displayedScanAt.reset();
    }
    // Raised before the run copies it: batches of an earlier scan still under way then fail
    // isCurrentScan. The first scan goes from 0 to 1.
    ++state_.scan.generation;
    run.generation = state_.scan.generation;
    // The rows shown now become the baseline and the fresh batches start empty. Each publish
    // merges over this same baseline, not over the result of the publish before.
    state_.scanRows = {SharedVector<LinuxScanRow>(state_.snapshots.shared()), {}};
    const bool cached = !state_.snapshots.empty();
    run.home = services.home;
    run.customPaths = configuredCustomFolders();
    run.projectRoots = configuredProjectRoots();
    run.excluded = configuredExcludedPaths();
    run.environment = services.environment;
    return logged(std::string("scan started cached=") + (cached ? "true" : "false"),
                  scan_effect::RunScan{std::move(run)});
}

namespace {

// The display data of the rows that have a project artifact.
std::shared_ptr<const ShownRows::ProjectDisplays> displaysOf(
    const std::vector<FileScanSnapshot>& rows) {
    auto displays = std::make_shared<ShownRows::ProjectDisplays>();
    for (const auto& row : rows) {
        if (row.rule().projectArtifact) {
            displays->insert_or_assign(row.id(), LinuxProjectDisplay(*row.rule().projectArtifact));
        }
    }
    return displays;
}

}  // namespace

// The project rows grouped as the model will show them once published: with
// the same rows unselected, they are copies of those it shows, which the
// groups stand for. A row that holds a restored path is unselected there
// too, and its rows are then grouped again.
ScanDashboardModel::PreparedBatch ScanDashboardModel::prepareBatch(
    const std::vector<FileScanSnapshot>& rows) {
    PreparedBatch prepared;
    prepared.displays = displaysOf(rows);
    auto projects = std::make_shared<ShownRows::Rows>();
    // The rows are moved out of the list this call returns; the caller's rows are const and stay
    // intact for the publish.
    for (FileScanSnapshot& row : LinuxScanCollection::unselectUncleanable(rows)) {
        if (row.rule().tool == LinuxProjectCatalog::kTool) {
            projects->push_back(std::move(row));
        }
    }
    // Without project rows, groups stays null and the publish has no prepared groups to hand on.
    if (!projects->empty()) {
        prepared.groups = ShownRows::groupProjects(std::move(projects), *prepared.displays);
    }
    return prepared;
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::publishScanBatch(
    LinuxScanBatch batch, std::vector<FileScanSnapshot> rows, std::int64_t generation,
    std::chrono::system_clock::time_point started, PreparedBatch prepared) {
    if (!isCurrentScan(generation)) {
        return std::nullopt;
    }
    FreshRows& fresh = state_.scanRows.fresh;
    rows = LinuxScanCollection::unselectUncleanable(std::move(rows));
    // Done before the batch is stored, so the rows shown, later merges and the rows finishScan
    // sends to the cache agree on the selection.
    for (auto& row : rows) {
        if (row.isSelected() && holdsRestored(row.paths(), generation)) {
            row = row.selecting(false);
        }
    }
    // Replaces what an earlier publish of the same batch left: two catalog rows followed by one
    // leave one. The rows are moved from here, so the code below reads them through fresh.
    fresh.insert_or_assign(batch, std::move(rows));

    // A batch that found nothing is listed here too, which is how merge knows to drop its baseline
    // rows: an empty commands batch takes a cached Docker row off the screen.
    std::set<LinuxScanBatch> completed;
    std::vector<FileScanSnapshot> all;
    for (const auto& [done, batchRows] : fresh) {
        completed.insert(done);
        all.insert(all.end(), batchRows.begin(), batchRows.end());
    }
    // The rows of the batches published before have their display data already.
    std::shared_ptr<const ShownRows::ProjectDisplays> added =
        prepared.displays ? std::move(prepared.displays) : displaysOf(fresh.at(batch));
    state_.snapshots = state_.snapshots.withRows(
        LinuxScanProgress::merge(state_.scanRows.baseline, completed, all), std::move(added),
        std::move(prepared.groups));
    // Only the project batch ends this flag; scan.running stays set until finishScan.
    if (batch == LinuxScanBatch::projects) {
        state_.scan.projectsRunning = false;
    }
    // First: the time it took is the transition's.
    return Effects{scan_effect::Timing{.label = "publish " + std::string(rawValue(batch)) +
                                                " rows=" + std::to_string(all.size()),
                                       .since = started},
                   scan_effect::NameDisclosures{}};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::finishScan(std::int64_t generation,
                                                                          ScanOutcome outcome) {
    if (!isCurrentScan(generation)) {
        return std::nullopt;
    }
    // This scan took its selection after those restores: they are in it.
    std::erase_if(state_.restoredPaths,
                  [generation](const auto& restored) { return restored.second < generation; });
    std::vector<FileScanSnapshot> result;
    // The rows shown are copies of their own: the published ones go to the
    // cache. Each publish gave its project rows their display data, so the
    // rows shown, their display data and groups stay as they are.
    State::ScanRows finished = std::exchange(state_.scanRows, {});
    for (auto& [batch, rows] : finished.fresh) {
        for (auto& row : rows) {
            result.push_back(std::move(row));
        }
    }
    // The order is catalog, project, inventory. If all three are empty, scanRules is empty and
    // acceptEstimateRequest refuses.
    std::vector<FileScanRule> rules = std::move(outcome.catalogRules);
    rules.insert(rules.end(), std::make_move_iterator(outcome.projectRules.begin()),
                 std::make_move_iterator(outcome.projectRules.end()));
    rules.insert(rules.end(), std::make_move_iterator(outcome.inventoryRules.begin()),
                 std::make_move_iterator(outcome.inventoryRules.end()));
    state_.scanRules = std::move(rules);
    state_.displayedScanAt = outcome.finishedAt;
    state_.lastScanAt = outcome.finishedAt;
    // Both flags have to fall before refreshCleaningEstimates below, because acceptEstimateRequest
    // refuses while the rows are stale or a scan runs.
    state_.scan.stale = false;
    state_.scan.running = false;
    state_.downloadSpeed = outcome.downloadSpeed;
    state_.freeDiskBytes = outcome.freeDiskBytes;
    // An outcome without a stamp keeps the former one, and the history watch goes on comparing
    // with that.
    if (outcome.history) {
        state_.scannedHistory = outcome.history;
    }
    // The log's lines are made first, so the rows go to the cache's writer
    // without another copy of each.
    std::vector<std::string> lines;
    {
        // Counts rows graded safe only: safe rows of 10 and 5 bytes beside a caution row of 20
        // give 15.
        std::int64_t safeBytes = 0;
        for (const auto& row : result) {
            if (LinuxCatalog::risk(row.rule()) == CleanupRisk::safe) {
                safeBytes = addBytes(safeBytes, row.sizeBytes());
            }
        }
        lines.push_back("scan complete categories=" + std::to_string(result.size()) +
                        " safeBytes=" + std::to_string(safeBytes));
        if (state_.verboseLogging) {
            for (const auto& row : result) {
                lines.push_back("scan detail category=" + row.id() +
                                " bytes=" + std::to_string(row.sizeBytes()) +
                                " risk=" + std::string(rawValue(LinuxCatalog::risk(row.rule()))));
            }
        }
    }
    Effects effects;
    // savedAt is this scan's finish time because lastScanAt was set above; result is empty for use
    // after this.
    effects.emplace_back(
        scan_effect::SaveScanCache{std::move(result), state_.lastScanAt, services.home});
    // New rows: nothing planned of the old ones is of use.
    estimateMemo_ = std::make_shared<LinuxDashboardSession::EstimateMemo>();
    // The request takes the new memo, while an estimate still running keeps the old one through
    // its own shared pointer. Without rules this adds no effect, but the revision still rises and
    // outdates earlier figures.
    for (ScanDashboardEffect& effect : refreshCleaningEstimates()) {
        effects.push_back(std::move(effect));
    }
    for (auto& line : lines) {
        log(effects, std::move(line));
    }
    return effects;
}

ScanDashboardModel::PreparedScan ScanDashboardModel::prepareCachedScan(
    std::optional<LinuxCachedScan> cached) {
    PreparedScan prepared;
    // The returned scan has no rows, which applyCachedScan takes as nothing to apply.
    if (!cached || cached->snapshots.empty()) {
        return prepared;
    }
    prepared.rows = std::make_shared<const std::vector<LinuxScanRow>>(
        std::make_move_iterator(cached->snapshots.begin()),
        std::make_move_iterator(cached->snapshots.end()));
    // Only moved-from rows are left in it; what prepared.cached still has to carry is the date and
    // the display data.
    cached->snapshots.clear();
    prepared.tools = ShownRows::indexTools(prepared.rows);
    prepared.groups = ShownRows::groupProjects(prepared.rows, cached->projectMeta);
    prepared.cached = std::move(cached);
    return prepared;
}

// Taken whole, with what was derived from them: a saved scan can hold ten
// thousand rows, and the launch applies it on the main thread.
void ScanDashboardModel::applyCachedScan(PreparedScan prepared) {
    // Returns before any write, so an unusable cache leaves the rows, the date and the stale flag
    // as they were.
    if (!prepared.cached || !prepared.rows || prepared.rows->empty()) {
        return;
    }
    // The inventory is carried over from the current rows, since a prepared scan brings none.
    state_.snapshots = ShownRows(std::move(prepared.rows), std::move(prepared.cached->projectMeta),
                                 state_.snapshots.inventory(), std::move(prepared.tools),
                                 std::move(prepared.groups));
    state_.displayedScanAt = prepared.cached->savedAt;
    // Stale keeps acceptEstimateRequest from planning with cached rows. lastScanAt is left alone,
    // so rescanDue does not take a loaded cache for a finished scan.
    state_.scan.stale = true;
}

void ScanDashboardModel::applyFooter(const FooterFigures& figures) {
    state_.freeDiskBytes = figures.freeDiskBytes;
    state_.totalSavedBytes = figures.totalSavedBytes;
    state_.lastCleanRecord = figures.lastCleanRecord;
}

ScanDashboardModel::Effects ScanDashboardModel::footerLoaded(const FooterFigures& figures) {
    applyFooter(figures);
    return {};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::scanInventoryRead(
    std::int64_t generation, LocalModelInventory inventory) {
    if (!isCurrentScan(generation)) {
        return std::nullopt;
    }
    state_.snapshots = state_.snapshots.withInventory(std::move(inventory));
    // An empty list, unlike nullopt, tells the caller that the result was taken though nothing has
    // to run.
    return Effects{};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::buildTimesRead(
    std::int64_t generation, std::map<std::string, std::string> captions) {
    if (!isCurrentScan(generation)) {
        return std::nullopt;
    }
    state_.buildTimeCaptions = std::move(captions);
    return Effects{};
}

bool ScanDashboardModel::watchesHistory() const {
    // startScan would refuse while the selection warning is open.
    return state_.scannedHistory.has_value() && !state_.scan.running && !cleaning() &&
           !showingSelectionWarning();
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::historyChanged(
    const HistoryStamp& now) {
    // watchesHistory comes first because it also establishes that scannedHistory holds a value
    // before it is dereferenced.
    if (!watchesHistory() || *state_.scannedHistory == now) {
        return std::nullopt;
    }
    // startScan cannot refuse here, as watchesHistory has just ruled out the same three states.
    // The stored stamp changes only at the finish; until then the running scan keeps the watch
    // quiet.
    Effects effects{scan_effect::ReloadFooter{}};
    for (ScanDashboardEffect& effect : startScan()) {
        effects.push_back(std::move(effect));
    }
    return effects;
}

bool ScanDashboardModel::rescanDue(Date now) const {
    // An interval of 0 turns the loop off. With 5 minutes a scan is due from exactly 300 seconds
    // after the last finish.
    return state_.rescanIntervalMinutes > 0 && !state_.scan.running && !cleaning() &&
           now.secondsSince(state_.lastScanAt) >=
               static_cast<double>(state_.rescanIntervalMinutes) * 60;
}

ScanDashboardModel::Effects ScanDashboardModel::rescanPass(Date now) {
    if (!rescanDue(now)) {
        return {};
    }
    // startScan also checks the selection warning, which rescanDue does not; while it is open the
    // pass returns no effects and a later one tries again.
    return startScan();
}

std::optional<ScanDashboardModel::EstimateRequest> ScanDashboardModel::acceptEstimateRequest() {
    // Raised even when no request follows, so figures still being computed for older rows no
    // longer match in applyCleaningEstimates.
    ++state_.estimate.revision;
    // The counter is shared with requests already handed out, so their holders can read that a
    // newer revision exists.
    latestEstimateRevision_->store(state_.estimate.revision);
    if (state_.scanRules.empty() || state_.scan.stale || state_.scan.running) {
        return std::nullopt;
    }
    // applyCleaningEstimates clears this when the figures of this same revision arrive.
    state_.estimate.running = true;
    EstimateRequest request;
    request.revision = state_.estimate.revision;
    request.latestRevision = latestEstimateRevision_;
    for (const auto& row : state_.snapshots) {
        // Cached rows never reach a planner; after a finished scan there are none.
        if (const FileScanSnapshot* fresh = row.fresh()) {
            request.rows.push_back(*fresh);
        }
    }
    request.rows = LinuxScanCollection::unselectUncleanable(std::move(request.rows));
    request.rules = state_.scanRules.shared();
    request.home = services.home;
    request.inventory = state_.snapshots.inventory();
    request.projectRoots = configuredProjectRoots();
    request.environment = services.environment;
    request.memo = estimateMemo_;
    return request;
}

ScanDashboardModel::Effects ScanDashboardModel::refreshCleaningEstimates() {
    std::optional<EstimateRequest> request = acceptEstimateRequest();
    if (!request) {
        return {};
    }
    return only(scan_effect::RunEstimate{std::move(*request)});
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::applyCleaningEstimates(
    const CleaningEstimate& figures) {
    // Only the newest request's figures are taken. Older ones would describe rows or a selection
    // that have changed since.
    if (figures.revision != state_.estimate.revision) {
        return std::nullopt;
    }
    state_.selectedReadyBytes = figures.selectedReadyBytes;
    state_.quickReadyBytes = figures.quickReadyBytes;
    state_.quickReadyByCategory = figures.quickReadyByCategory;
    state_.unavailableSelectedBytes = figures.unavailableSelectedBytes;
    state_.estimate.running = false;
    // Judged by the quick figure just stored, not by the selected one.
    return maybeNotifyForSafeStorage(state_.quickReadyBytes);
}

ScanDashboardModel::Effects ScanDashboardModel::maybeNotifyForSafeStorage(
    std::int64_t safeBytes) const {
    // Needs both a rescan interval and a threshold of at least 1; a zero in either turns the
    // notification off.
    if (state_.rescanIntervalMinutes < 1 || state_.notifyThresholdGB < 1) {
        return {};
    }
    // Below the threshold no stamp can make it qualify, so nothing is handed
    // off; the stamp itself is read off the main thread.
    if (!LinuxBackgroundScan::reachesThreshold(safeBytes, state_.notifyThresholdGB)) {
        return {};
    }
    return only(scan_effect::Notify{
        StorageNotification{services.home, safeBytes, state_.notifyThresholdGB,
                            std::string(LinuxBackgroundScan::kNotificationTitle),
                            LinuxBackgroundScan::notificationBody(format(safeBytes))}});
}

}  // namespace quorvel
