#include "desktop/main/ScanDashboardModel.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/ByteCount.hpp"
#include "core/CategoryTotals.hpp"
#include "core/FileScanEngine.hpp"
#include "linux/automation/LinuxBackgroundScan.hpp"
#include "linux/base/LinuxThreadTrace.hpp"
#include "linux/commands/ContainerImageRows.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "linux/models/LinuxModelAccounting.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

using container_image_rows::kDangling;
using container_image_rows::kUnusedImages;

LinuxScanRow selecting(const LinuxScanRow& row, bool selected) {
    return ShownRows::selecting(row, selected);
}

// A snapshot of the row's figures for the pure totals and grading functions
// only; a cached row copied so must never reach a planner.
FileScanSnapshot figuresOf(const LinuxScanRow& row) {
    if (const FileScanSnapshot* fresh = row.fresh()) {
        return *fresh;
    }
    return FileScanSnapshot(row.rule(), row.paths(), row.sizeBytes(), row.isSelected());
}

// The one effect of a transition, moved in: a braced list would copy it (a
// clean run's request of tens of thousands of entries on the main thread).
template <class Effect>
ScanDashboardEffects only(Effect effect) {
    ScanDashboardEffects effects;
    effects.emplace_back(std::move(effect));
    return effects;
}

void log(ScanDashboardEffects& effects, std::string line) {
    effects.emplace_back(scan_effect::Log{std::move(line)});
}

// A log line, then the effect.
template <class Effect>
ScanDashboardEffects logged(std::string line, Effect effect) {
    ScanDashboardEffects effects;
    log(effects, std::move(line));
    effects.emplace_back(std::move(effect));
    return effects;
}

}  // namespace

ScanDashboardModel::ScanDashboardModel(ScanDashboardServices services)
    : services(std::move(services)) {}

namespace {

template <const auto& key, auto member>
constexpr ScanDashboardModel::MirroredSetting mirror() {
    return {key.name, [](ScanDashboardModel::State& state, const SettingsStore& store) {
                state.*member = store.value(key);
            }};
}

}  // namespace

const std::vector<ScanDashboardModel::MirroredSetting>& ScanDashboardModel::mirroredSettings() {
    using M = ScanDashboardModel::State;
    static const std::vector<MirroredSetting> table{
        mirror<settings::confirmBeforeCleaning, &M::confirmBeforeCleaning>(),
        mirror<settings::linuxProjectRootPathsText, &M::projectRootPathsText>(),
        mirror<settings::linuxCustomFoldersText, &M::customFoldersText>(),
        mirror<settings::linuxExcludedPathsText, &M::excludedPathsText>(),
        mirror<settings::rescanIntervalMinutes, &M::rescanIntervalMinutes>(),
        mirror<settings::backgroundScanEnabled, &M::backgroundScanEnabled>(),
        mirror<settings::backgroundScanIntervalMinutes, &M::backgroundScanIntervalMinutes>(),
        mirror<settings::showHallOfShame, &M::showHallOfShame>(),
        mirror<settings::fontSizePreference, &M::fontSizePreference>(),
        mirror<settings::debugLogsEnabled, &M::verboseLogging>(),
        mirror<settings::notifyThresholdGB, &M::notifyThresholdGB>(),
        mirror<settings::projectAutoCleanEnabled, &M::projectAutoCleanEnabled>(),
        mirror<settings::autoCleanEnabled, &M::autoCleanEnabled>(),
        mirror<settings::smartTriggersEnabled, &M::smartTriggersEnabled>(),
        mirror<settings::hasCompletedFirstManualCleanConfirm,
               &M::hasCompletedFirstManualCleanConfirm>(),
        mirror<settings::linuxShowAppDataPicker, &M::appDataPickerRequest>(),
    };
    return table;
}

void ScanDashboardModel::readSettings(const SettingsStore& store) {
    for (const MirroredSetting& setting : mirroredSettings()) {
        setting.read(state_, store);
    }
}

bool ScanDashboardModel::cleaning() const {
    return !std::holds_alternative<cleanup_phase::Idle>(cleanupPhase_) &&
           !std::holds_alternative<cleanup_phase::Result>(cleanupPhase_);
}

std::size_t ScanDashboardModel::cleanItemsDone() const {
    const auto* running = std::get_if<cleanup_phase::Running>(&cleanupPhase_);
    return running != nullptr ? running->itemsDone : 0;
}

std::size_t ScanDashboardModel::cleanItemsTotal() const {
    const auto* running = std::get_if<cleanup_phase::Running>(&cleanupPhase_);
    return running != nullptr ? running->itemsTotal : 0;
}

std::string ScanDashboardModel::cleanProgressText() const {
    if (const auto* preparing = std::get_if<cleanup_phase::Preparing>(&cleanupPhase_)) {
        return preparing->askingGit
                   ? LinuxDashboardStatus::askingGitProgress(preparing->checked, preparing->toCheck)
                   : LinuxDashboardStatus::checkingProgress(preparing->checked, preparing->toCheck);
    }
    return LinuxDashboardStatus::cleaningProgress(cleanItemsDone(), cleanItemsTotal());
}

bool ScanDashboardModel::cleanStopping() const {
    const auto* running = std::get_if<cleanup_phase::Running>(&cleanupPhase_);
    return running != nullptr && running->stopping;
}

std::string ScanDashboardModel::reviewNote(std::string_view bytes) {
    return std::string(bytes) +
           " needs review. You can close or skip running apps; changed or protected files stay "
           "untouched.";
}

std::string ScanDashboardModel::format(std::int64_t bytes) {
    return text::formatByteCount(bytes);
}

double ScanDashboardModel::fontScale() const {
    return settings::textScale(state_.fontSizePreference);
}

CleanupMode ScanDashboardModel::cleanupMode() const {
    if (services.cleaningMode) {
        return services.cleaningMode->mode();
    }
    return settings::moveToTrash.defaultValue ? CleanupMode::trash : CleanupMode::permanent;
}

std::vector<std::string> ScanDashboardModel::configuredProjectRoots() const {
    return settings::pathList(state_.projectRootPathsText);
}

std::vector<std::string> ScanDashboardModel::configuredCustomFolders() const {
    return settings::pathList(state_.customFoldersText);
}

std::vector<std::string> ScanDashboardModel::configuredExcludedPaths() const {
    return settings::pathList(state_.excludedPathsText);
}

bool ScanDashboardModel::isCleanable(const FileScanRule& rule) {
    return LinuxCatalog::isCleanable(rule);
}

std::vector<LinuxScanRow> ScanDashboardModel::accountingSnapshots() const {
    return state_.snapshots.accountingRows();
}

bool ScanDashboardModel::hasSelectedModel() const {
    return toolRows()->anySelectedModel;
}

ScanDashboardModel::Effects ScanDashboardModel::selectAll(bool selected) {
    std::vector<std::string> ids;
    for (const auto& row : state_.snapshots) {
        if (isCleanable(row.rule())) {
            ids.push_back(row.id());
        }
    }
    if (selected) {
        return requestSelection(ids);
    }
    return applySelection(ids, false);
}

ScanDashboardModel::Effects ScanDashboardModel::requestSelection(
    const std::vector<std::string>& ids) {
    const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
    std::vector<FileScanSnapshot> collected;
    for (const auto& row : state_.snapshots) {
        if (wanted.count(row.id()) != 0 && isCleanable(row.rule()) && !row.isSelected()) {
            collected.push_back(figuresOf(row));
        }
    }
    if (collected.empty()) {
        return {};
    }
    if (LinuxCatalog::selectionNeedsConfirmation(collected)) {
        state_.selectionWarning = ids;
        return {};
    }
    return applySelection(ids, true);
}

ScanDashboardModel::Effects ScanDashboardModel::applySelection(const std::vector<std::string>& ids,
                                                               bool selected) {
    const std::unordered_set<std::string> chosen(ids.begin(), ids.end());
    std::vector<LinuxScanRow> rows;
    rows.reserve(state_.snapshots.size());
    for (const auto& row : state_.snapshots) {
        rows.push_back(chosen.count(row.id()) != 0 && isCleanable(row.rule())
                           ? selecting(row, selected)
                           : row);
    }
    // The image row already covers the dangling layers, so the two are never
    // selected together; a request naming both keeps the image row.
    if (selected) {
        std::string_view other;
        if (chosen.count(std::string(kUnusedImages)) != 0) {
            other = kDangling;
        } else if (chosen.count(std::string(kDangling)) != 0) {
            other = kUnusedImages;
        }
        if (!other.empty()) {
            for (auto& row : rows) {
                if (row.id() == other) {
                    row = selecting(row, false);
                }
            }
        }
    }
    state_.snapshots = state_.snapshots.withRows(std::move(rows));
    return refreshCleaningEstimates();
}

ScanDashboardModel::Effects ScanDashboardModel::restored(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        state_.restoredPaths.emplace_back(path, state_.scan.generation);
    }
    std::vector<std::string> ids;
    for (const auto& row : state_.snapshots) {
        if (row.isSelected() && holdsRestored(row.paths(), state_.scan.generation)) {
            ids.push_back(row.id());
        }
    }
    if (ids.empty()) {
        return {};
    }
    return applySelection(ids, false);
}

bool ScanDashboardModel::holdsRestored(const std::vector<std::string>& rowPaths,
                                       std::int64_t generation) const {
    for (const auto& [restored, before] : state_.restoredPaths) {
        if (generation > before) {
            continue;
        }
        for (const auto& path : rowPaths) {
            if (paths::isInsideOrEqual(restored, path) || paths::isInside(path, restored)) {
                return true;
            }
        }
    }
    return false;
}

LinuxTriState ScanDashboardModel::toolTriState(std::string_view tool) const {
    const ToolRows::Tool* found = toolRows()->find(tool);
    return found != nullptr ? LinuxTriState::of(found->selected, found->selectable)
                            : LinuxTriState::of(0, 0);
}

std::int64_t ScanDashboardModel::toolTotal(std::string_view tool) const {
    return state_.snapshots.totals(tool).totalBytes;
}

LinuxScanTotals ScanDashboardModel::totals() const {
    return state_.snapshots.totals(std::nullopt);
}

std::string ScanDashboardModel::toolSizes(std::string_view tool) const {
    const LinuxScanTotals totals = state_.snapshots.totals(tool);
    return format(totals.selectedBytes) + " / " + format(totals.totalBytes);
}

std::vector<std::string> ScanDashboardModel::toolNames() const {
    std::vector<std::string> names;
    for (const ToolRows::Tool& tool : toolRows()->tools) {
        names.push_back(tool.name);
    }
    return names;
}

std::vector<std::string> ScanDashboardModel::largestTools() const {
    const std::vector<std::string> names = toolNames();
    std::vector<std::pair<std::string, std::int64_t>> sized;
    sized.reserve(names.size());
    for (const auto& name : names) {
        sized.emplace_back(name, toolTotal(name));
    }
    std::stable_sort(sized.begin(), sized.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < sized.size() && i < 3; ++i) {
        out.push_back(sized[i].first);
    }
    return out;
}

std::vector<LinuxScanRow> ScanDashboardModel::opportunities() const {
    std::vector<std::pair<LinuxScanRow, std::int64_t>> ready;
    for (const auto& row : state_.snapshots) {
        auto entry = state_.quickReadyByCategory.find(row.id());
        if (entry != state_.quickReadyByCategory.end() && entry->second >= 1 &&
            LinuxCatalog::risk(row.rule()) == CleanupRisk::safe) {
            ready.emplace_back(row, entry->second);
        }
    }
    std::stable_sort(ready.begin(), ready.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<LinuxScanRow> out;
    for (std::size_t i = 0; i < ready.size() && i < 3; ++i) {
        out.push_back(ready[i].first);
    }
    return out;
}

std::string ScanDashboardModel::protectedReason(const RowRefs& rows) {
    if (rows.empty()) {
        return std::string(LinuxRowCheckbox::protectedHelp);
    }
    return rows.front().rule().summary;
}

ScanDashboardModel::Effects ScanDashboardModel::toggleProject(const std::string& id) {
    if (state_.expandedProjects.erase(id) == 0) {
        state_.expandedProjects.insert(id);
    }
    return {scan_effect::NameDisclosures{}};
}

ScanDashboardModel::Effects ScanDashboardModel::startScan() {
    if (state_.scan.running || cleaning() || showingSelectionWarning()) {
        return {};
    }
    ScanRun run;
    for (const auto& row : state_.snapshots) {
        run.selection.insert_or_assign(row.id(), row.isSelected());
    }
    state_.scan.running = true;
    state_.scan.projectsRunning = true;
    state_.scan.stale = true;
    if (state_.snapshots.empty()) {
        state_.selectedReadyBytes = 0;
        state_.quickReadyBytes = 0;
        state_.unavailableSelectedBytes = 0;
        state_.quickReadyByCategory.clear();
        state_.displayedScanAt.reset();
    }
    ++state_.scan.generation;
    run.generation = state_.scan.generation;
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

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::publishScanBatch(
    LinuxScanBatch batch, std::vector<FileScanSnapshot> rows, std::int64_t generation) {
    if (!isCurrentScan(generation)) {
        return std::nullopt;
    }
    FreshRows& fresh = state_.scanRows.fresh;
    const auto started = std::chrono::system_clock::now();
    for (auto& row : rows) {
        if (!isCleanable(row.rule()) ||
            (row.isSelected() && holdsRestored(row.paths(), generation))) {
            row = row.selecting(false);
        }
    }
    fresh.insert_or_assign(batch, std::move(rows));

    std::set<LinuxScanBatch> completed;
    std::vector<FileScanSnapshot> all;
    for (const auto& [done, batchRows] : fresh) {
        completed.insert(done);
        all.insert(all.end(), batchRows.begin(), batchRows.end());
    }
    // The rows of the batches published before have their display data already.
    ShownRows::ProjectDisplays added;
    for (const auto& row : fresh.at(batch)) {
        if (row.rule().projectArtifact) {
            added.insert_or_assign(row.id(), LinuxProjectDisplay(*row.rule().projectArtifact));
        }
    }
    state_.snapshots = state_.snapshots.withRows(
        LinuxScanProgress::merge(state_.scanRows.baseline, completed, all), added);
    if (batch == LinuxScanBatch::projects) {
        state_.scan.projectsRunning = false;
    }
    LinuxThreadTrace::timing(
        "publish " + std::string(rawValue(batch)) + " rows=" + std::to_string(all.size()),
        LinuxThreadTrace::millisecondsSince(started));
    return Effects{scan_effect::NameDisclosures{}};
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
    std::map<std::string, LinuxProjectDisplay> meta;
    // The rows shown are copies of their own: the published ones go to the cache.
    State::ScanRows finished = std::exchange(state_.scanRows, {});
    for (auto& [batch, rows] : finished.fresh) {
        for (auto& row : rows) {
            if (const auto& artifact = row.rule().projectArtifact) {
                // Made as the row was published: taken over when it is the
                // display of the same folders.
                auto published = state_.snapshots.projectMeta().find(row.id());
                if (published != state_.snapshots.projectMeta().end() &&
                    published->second.path == artifact->path &&
                    published->second.projectPath == artifact->projectPath &&
                    published->second.projectRootPath == artifact->projectRootPath) {
                    meta.insert_or_assign(row.id(), published->second);
                } else {
                    meta.insert_or_assign(row.id(), LinuxProjectDisplay(*artifact));
                }
            }
            result.push_back(std::move(row));
        }
    }

    // Grouped again: they may have been grouped by the old display data.
    state_.snapshots = state_.snapshots.withProjectMeta(std::move(meta));
    std::vector<FileScanRule> rules = std::move(outcome.catalogRules);
    rules.insert(rules.end(), std::make_move_iterator(outcome.projectRules.begin()),
                 std::make_move_iterator(outcome.projectRules.end()));
    rules.insert(rules.end(), std::make_move_iterator(outcome.inventoryRules.begin()),
                 std::make_move_iterator(outcome.inventoryRules.end()));
    state_.scanRules = std::move(rules);
    state_.displayedScanAt = outcome.finishedAt;
    state_.lastScanAt = outcome.finishedAt;
    state_.scan.stale = false;
    state_.scan.running = false;
    state_.downloadSpeed = outcome.downloadSpeed;
    state_.freeDiskBytes = outcome.freeDiskBytes;
    if (outcome.history) {
        state_.scannedHistory = outcome.history;
    }
    // The log's lines are made first, so the rows go to the cache's writer
    // without another copy of each.
    std::vector<std::string> lines;
    {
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
    effects.emplace_back(
        scan_effect::SaveScanCache{std::move(result), state_.lastScanAt, services.home});
    // New rows: nothing planned of the old ones is of use.
    estimateMemo_ = std::make_shared<LinuxDashboardSession::EstimateMemo>();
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
    if (!cached || cached->snapshots.empty()) {
        return prepared;
    }
    prepared.rows = std::make_shared<const std::vector<LinuxScanRow>>(
        std::make_move_iterator(cached->snapshots.begin()),
        std::make_move_iterator(cached->snapshots.end()));
    cached->snapshots.clear();
    prepared.tools = ShownRows::indexTools(prepared.rows);
    prepared.groups = ShownRows::groupProjects(prepared.rows, cached->projectMeta);
    prepared.cached = std::move(cached);
    return prepared;
}

void ScanDashboardModel::applyCachedScan(std::optional<LinuxCachedScan> cached) {
    applyCachedScan(prepareCachedScan(std::move(cached)));
}

// Taken whole, with what was derived from them: a saved scan can hold ten
// thousand rows, and the launch applies it on the main thread.
void ScanDashboardModel::applyCachedScan(PreparedScan prepared) {
    if (!prepared.cached || !prepared.rows || prepared.rows->empty()) {
        return;
    }
    state_.snapshots = ShownRows(std::move(prepared.rows), std::move(prepared.cached->projectMeta),
                                 state_.snapshots.inventory(), std::move(prepared.tools),
                                 std::move(prepared.groups));
    state_.displayedScanAt = prepared.cached->savedAt;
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

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appeared() {
    if (state_.scan.started) {
        return std::nullopt;
    }
    state_.scan.started = true;
    return Effects{scan_effect::Launch{}};
}

ScanDashboardModel::Effects ScanDashboardModel::applySavedLaunch(
    std::optional<DownloadSpeedSample> speed, PreparedScan cached) {
    state_.downloadSpeed = std::move(speed);
    applyCachedScan(std::move(cached));
    return {};
}

ScanDashboardModel::Effects ScanDashboardModel::updateOffered(std::string version,
                                                              std::optional<Url> notes) {
    state_.availableUpdateVersion = std::move(version);
    state_.availableUpdateURL = std::move(notes);
    return {};
}

ScanDashboardModel::Effects ScanDashboardModel::launchAligned(bool panel, bool panelUpdate,
                                                              const std::string& message) {
    state_.panelNeedsNewSession = panel;
    state_.panelUpdateNeedsNewSession = panelUpdate;
    if (!message.empty()) {
        state_.cleanupMessage = message;
    }
    state_.scan.launched = true;
    return {};
}

ScanDashboardModel::Effects ScanDashboardModel::showProjectInfo(std::string projectRoot) {
    state_.projectInfoID = std::move(projectRoot);
    state_.showingProjectInfo = true;
    return {};
}

ScanDashboardModel::Effects ScanDashboardModel::closeProjectInfo() {
    state_.showingProjectInfo = false;
    return {};
}

ScanDashboardModel::Effects ScanDashboardModel::projectInfoGone() {
    state_.projectInfoID.clear();
    return {};
}

bool ScanDashboardModel::watchesHistory() const {
    // startScan would refuse while the selection warning is open.
    return state_.scannedHistory.has_value() && !state_.scan.running && !cleaning() &&
           !showingSelectionWarning();
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::historyChanged(
    const HistoryStamp& now) {
    if (!watchesHistory() || *state_.scannedHistory == now) {
        return std::nullopt;
    }
    Effects effects{scan_effect::ReloadFooter{}};
    for (ScanDashboardEffect& effect : startScan()) {
        effects.push_back(std::move(effect));
    }
    return effects;
}

bool ScanDashboardModel::rescanDue(Date now) const {
    return state_.rescanIntervalMinutes > 0 && !state_.scan.running && !cleaning() &&
           now.secondsSince(state_.lastScanAt) >=
               static_cast<double>(state_.rescanIntervalMinutes) * 60;
}

ScanDashboardModel::Effects ScanDashboardModel::rescanPass(Date now) {
    if (!rescanDue(now)) {
        return {};
    }
    return startScan();
}

std::optional<ScanDashboardModel::EstimateRequest> ScanDashboardModel::acceptEstimateRequest() {
    ++state_.estimate.revision;
    latestEstimateRevision_->store(state_.estimate.revision);
    if (state_.scanRules.empty() || state_.scan.stale || state_.scan.running) {
        return std::nullopt;
    }
    state_.estimate.running = true;
    EstimateRequest request;
    request.revision = state_.estimate.revision;
    request.latestRevision = latestEstimateRevision_;
    for (const auto& row : state_.snapshots) {
        // Cached rows never reach a planner; after a finished scan there are none.
        if (const FileScanSnapshot* fresh = row.fresh()) {
            request.rows.push_back(isCleanable(fresh->rule()) ? *fresh : fresh->selecting(false));
        }
    }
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
    if (figures.revision != state_.estimate.revision) {
        return std::nullopt;
    }
    state_.selectedReadyBytes = figures.selectedReadyBytes;
    state_.quickReadyBytes = figures.quickReadyBytes;
    state_.quickReadyByCategory = figures.quickReadyByCategory;
    state_.unavailableSelectedBytes = figures.unavailableSelectedBytes;
    state_.estimate.running = false;
    return maybeNotifyForSafeStorage(state_.quickReadyBytes);
}

ScanDashboardModel::Effects ScanDashboardModel::maybeNotifyForSafeStorage(
    std::int64_t safeBytes) const {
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

// --- The app-data removal

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appDataRequested() {
    if (!state_.appDataPickerRequest) {
        return std::nullopt;
    }
    state_.appDataPickerRequest = false;
    appDataPhase_ = app_data_phase::Picking{};
    return Effects{scan_effect::WriteSetting{settings::linuxShowAppDataPicker, false}};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appDataPickerClosed() {
    if (!showingAppDataPicker()) {
        return std::nullopt;
    }
    appDataPhase_ = app_data_phase::Closed{};
    return Effects{};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::prepareAppDataRemoval(
    LinuxAppDataProduct product) {
    if (!state_.scan.launched || state_.scan.running || cleaning()) {
        return std::nullopt;
    }
    const std::int64_t preparation = ++appDataPreparation_;
    appDataPhase_ = app_data_phase::Planning{.product = product, .number = preparation};
    return only(
        scan_effect::PlanAppData{.product = std::move(product), .preparation = preparation});
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appDataPlanned(
    std::int64_t preparation, LinuxCleanupPlan plan) {
    auto* planned = std::get_if<app_data_phase::Planning>(&appDataPhase_);
    if (planned == nullptr || planned->number != preparation) {
        return std::nullopt;  // a newer preparation, or a closed review, owns the sheet
    }
    LinuxAppDataProduct product = std::move(planned->product);
    appDataPhase_ =
        app_data_phase::Reviewing{.product = std::move(product), .plan = std::move(plan)};
    return Effects{};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appDataTyped(std::string typed) {
    auto* reviewing = std::get_if<app_data_phase::Reviewing>(&appDataPhase_);
    if (reviewing == nullptr) {
        return std::nullopt;
    }
    reviewing->typed = std::move(typed);
    return Effects{};
}

const LinuxAppDataProduct* ScanDashboardModel::appDataConfirmable() const {
    const auto* reviewing = appDataReview();
    if (state_.scan.running || cleaning() || reviewing == nullptr ||
        reviewing->typed != app_data_phase::kConfirmation) {
        return nullptr;
    }
    return &reviewing->product;
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::confirmAppDataRemoval(
    const std::optional<std::string>& blocking) {
    auto* reviewing = std::get_if<app_data_phase::Reviewing>(&appDataPhase_);
    if (appDataConfirmable() == nullptr || blocking || reviewing->plan.entries.empty()) {
        return std::nullopt;
    }
    // Always into the Trash, whatever the mode setting says: the history can
    // bring the data back.
    LinuxCleanRun::Request request{.plan = std::move(reviewing->plan),
                                   .mode = CleanupMode::trash,
                                   .home = services.home,
                                   .projectRoots = configuredProjectRoots()};
    appDataPhase_ = app_data_phase::Closed{};
    return startCleanRun(std::move(request));
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appDataRemovalDismissed() {
    // A plan still being measured would open the review again.
    if (!appDataPlanning() && !showingAppDataRemoval()) {
        return std::nullopt;
    }
    appDataPhase_ = app_data_phase::Closed{};
    return Effects{};
}

// --- The clean-up

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::cleanSelected() {
    if (state_.scan.stale || state_.scan.running || cleaning() || showingSelectionWarning()) {
        return std::nullopt;
    }
    if (totals().selectedBytes < 1 && !hasSelectedModel()) {
        return std::nullopt;
    }
    // Counted from the click: what is to check is known from the rows on
    // screen before anything is measured.
    auto checks = std::make_shared<CleanupCheckCount>(expectedChecks());
    cleanupPhase_ = cleanup_phase::Preparing{.toCheck = checks->shown().total};
    state_.cleanupMessage.clear();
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
    Effects next;
    if (asking.conflicts.empty()) {
        next = recheck(std::move(asking.selection), std::move(asking.rules), {},
                       std::move(asking.checks));
    } else {
        cleanupPhase_ = std::move(asking);
        next = showNextConflict();
    }
    for (ScanDashboardEffect& effect : next) {
        effects.push_back(std::move(effect));
    }
    return effects;
}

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
    phase->closeError = CleanupSteps::kAppDidNotClose;
    return Effects{};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::advanceAppConflict() {
    auto* phase = std::get_if<cleanup_phase::AppConflict>(&cleanupPhase_);
    if (phase == nullptr) {
        return std::nullopt;
    }
    phase->closeError.clear();
    ++phase->index;
    ++phase->asked;
    return showNextConflict();
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::continuePendingClean() {
    auto* phase = std::get_if<cleanup_phase::AppConflict>(&cleanupPhase_);
    if (phase == nullptr) {
        return std::nullopt;
    }
    cleanup_phase::AppConflict asked = std::move(*phase);
    return recheck(std::move(asked.selection), std::move(asked.rules), std::move(asked.skipped),
                   std::move(asked.checks));
}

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

    const CleanupSteps::Risk risk = CleanupSteps::selectedRisk(rechecked.fresh);
    LinuxCleanRun::Request request{.plan = std::move(planned.plan),
                                   .modelPlan = std::move(planned.modelPlan),
                                   .commands = std::move(planned.commands),
                                   .mode = mode,
                                   .home = services.home,
                                   .projectRoots = configuredProjectRoots(),
                                   .skipped = std::move(lines)};
    if (CleanupSteps::runsWithoutReview(state_.confirmBeforeCleaning,
                                        state_.hasCompletedFirstManualCleanConfirm, risk,
                                        request.plan, request.commands, *request.modelPlan)) {
        return startCleanRun(std::move(request));
    }
    cleanupPhase_ = cleanup_phase::Review{
        .request = std::move(request), .hasWarning = risk.warning, .hasDanger = risk.danger};
    return Effects{};
}

ScanDashboardModel::Effects ScanDashboardModel::startCleanRun(LinuxCleanRun::Request request) {
    const CleanupMode mode = request.mode;
    std::string line =
        "cleanup started fileItems=" + std::to_string(request.plan.entries.size()) +
        " modelFiles=" + std::to_string(request.modelPlan ? request.modelPlan->files.size() : 0) +
        " commandCategories=" + std::to_string(request.commands.size()) +
        " mode=" + (mode == CleanupMode::trash ? "trash" : "permanent");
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
    if (summary.completed > 0 || summary.commandsSucceeded > 0) {
        state_.hasCompletedFirstManualCleanConfirm = true;
        effects.emplace_back(
            scan_effect::WriteSetting{settings::hasCompletedFirstManualCleanConfirm, true});
    }
    state_.cleanupMessage = CleanupSteps::summaryMessage(summary);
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

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::confirmSelectionWarning() {
    if (!state_.selectionWarning) {
        return std::nullopt;
    }
    std::vector<std::string> ids = std::move(*state_.selectionWarning);
    state_.selectionWarning.reset();
    Effects effects = applySelection(ids, true);
    // The groups' tooltips change: the walk restyles their boxes after the render.
    effects.emplace_back(scan_effect::NameDisclosures{});
    return effects;
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::cancelSelectionWarning() {
    if (!state_.selectionWarning) {
        return std::nullopt;
    }
    state_.selectionWarning.reset();
    return Effects{};
}

}  // namespace quorvel
