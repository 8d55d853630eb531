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

// The row with other paths, size or selection, still fresh or still cached.
LinuxScanRow rebuilt(const LinuxScanRow& row, std::vector<std::string> paths,
                     std::int64_t sizeBytes, bool selected) {
    if (row.fresh() != nullptr) {
        return FileScanSnapshot(row.rule(), std::move(paths), sizeBytes, selected);
    }
    return LinuxCachedSnapshot(row.rule(), std::move(paths), sizeBytes, selected);
}

LinuxScanRow selecting(const LinuxScanRow& row, bool selected) {
    if (const FileScanSnapshot* fresh = row.fresh()) {
        return fresh->selecting(selected);
    }
    return rebuilt(row, row.paths(), row.sizeBytes(), selected);
}

// A snapshot of the row's figures for the pure totals and grading functions
// only; a cached row copied so must never reach a planner.
FileScanSnapshot figuresOf(const LinuxScanRow& row) {
    if (const FileScanSnapshot* fresh = row.fresh()) {
        return *fresh;
    }
    return FileScanSnapshot(row.rule(), row.paths(), row.sizeBytes(), row.isSelected());
}

// How the totals count a row: its size and whether it counts as selected.
struct Accounted {
    std::int64_t size = 0;
    bool selected = false;
    bool figuresOnly = false;  // counted apart from its own paths and size
};

// The container-image rows overlap: while the dangling images are selected
// they are counted on their own and left out of the unused ones, which then
// count as unselected; unselected, they are left out and the unused images
// hold them. A row that cannot be cleaned never counts as selected.
class ImageAccounting {
public:
    explicit ImageAccounting(const std::vector<LinuxScanRow>& rows) {
        auto dangling = std::find_if(rows.begin(), rows.end(),
                                     [](const LinuxScanRow& row) { return row.id() == kDangling; });
        if (dangling != rows.end()) {
            take(*dangling);
        }
    }
    // With the dangling images' row already found (none: there is none).
    ImageAccounting(const std::vector<LinuxScanRow>& rows, std::optional<std::size_t> dangling) {
        if (dangling) {
            take(rows[*dangling]);
        }
    }

    // Nothing for a row the totals leave out.
    std::optional<Accounted> account(const LinuxScanRow& row) const {
        if (danglingSelected_ && row.id() == kUnusedImages) {
            return Accounted{
                std::max<std::int64_t>(0, subtractBytes(row.sizeBytes(), danglingBytes_)), false,
                true};
        }
        if (!danglingSelected_ && row.id() == kDangling) {
            return std::nullopt;
        }
        return Accounted{row.sizeBytes(),
                         row.isSelected() && ScanDashboardModel::isCleanable(row.rule())};
    }

private:
    void take(const LinuxScanRow& dangling) {
        danglingSelected_ = dangling.isSelected();
        danglingBytes_ = dangling.sizeBytes();
    }

    bool danglingSelected_ = false;
    std::int64_t danglingBytes_ = 0;
};

bool isModelRow(std::string_view id) {
    return LinuxLocalModels::modelID(id).has_value();
}

}  // namespace

ScanDashboardModel::ScanDashboardModel(ScanDashboardServices services)
    : services(std::move(services)) {}

namespace {

template <const auto& key, auto member>
constexpr ScanDashboardModel::MirroredSetting mirror() {
    return {key.name, [](ScanDashboardModel& model, const SettingsStore& store) {
                model.*member = store.value(key);
            }};
}

}  // namespace

const std::vector<ScanDashboardModel::MirroredSetting>& ScanDashboardModel::mirroredSettings() {
    using M = ScanDashboardModel;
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
        setting.read(*this, store);
    }
}

bool ScanDashboardModel::cleaning() const {
    return !std::holds_alternative<cleanup_phase::Idle>(cleanupPhase) &&
           !std::holds_alternative<cleanup_phase::Result>(cleanupPhase);
}

std::size_t ScanDashboardModel::cleanItemsDone() const {
    const auto* running = std::get_if<cleanup_phase::Running>(&cleanupPhase);
    return running != nullptr ? running->itemsDone : 0;
}

std::size_t ScanDashboardModel::cleanItemsTotal() const {
    const auto* running = std::get_if<cleanup_phase::Running>(&cleanupPhase);
    return running != nullptr ? running->itemsTotal : 0;
}

std::string ScanDashboardModel::cleanProgressText() const {
    if (const auto* preparing = std::get_if<cleanup_phase::Preparing>(&cleanupPhase)) {
        return preparing->askingGit
                   ? LinuxDashboardStatus::askingGitProgress(preparing->checked, preparing->toCheck)
                   : LinuxDashboardStatus::checkingProgress(preparing->checked, preparing->toCheck);
    }
    return LinuxDashboardStatus::cleaningProgress(cleanItemsDone(), cleanItemsTotal());
}

bool ScanDashboardModel::cleanStopping() const {
    const auto* running = std::get_if<cleanup_phase::Running>(&cleanupPhase);
    return running != nullptr && running->stopping;
}

std::string ScanDashboardModel::reviewNote() const {
    return format(unavailableSelectedBytes) +
           " needs review. You can close or skip running apps; changed or protected files stay "
           "untouched.";
}

bool ScanDashboardModel::showsSheet() const {
    return showingSelectionWarning() || showingAppConflict() || showingReview() ||
           showingCleanResult() || showingAppDataPicker() || showingAppDataRemoval() ||
           showingProjectInfo;
}

std::string ScanDashboardModel::format(std::int64_t bytes) {
    return text::formatByteCount(bytes);
}

double ScanDashboardModel::fontScale() const {
    return settings::textScale(fontSizePreference);
}

bool ScanDashboardModel::moveToTrash() const {
    return services.cleaningMode ? services.cleaningMode->moveToTrash()
                                 : settings::moveToTrash.defaultValue;
}

std::vector<std::string> ScanDashboardModel::configuredProjectRoots() const {
    return settings::pathList(projectRootPathsText);
}

std::vector<std::string> ScanDashboardModel::configuredCustomFolders() const {
    return settings::pathList(customFoldersText);
}

std::vector<std::string> ScanDashboardModel::configuredExcludedPaths() const {
    return settings::pathList(excludedPathsText);
}

bool ScanDashboardModel::isCleanable(const FileScanRule& rule) {
    return LinuxCatalog::isCleanable(rule);
}

std::vector<LinuxScanRow> ScanDashboardModel::accountingSnapshots() const {
    const ImageAccounting images(snapshots);
    std::vector<LinuxScanRow> rows;
    rows.reserve(snapshots.size());
    for (const auto& row : snapshots) {
        const std::optional<Accounted> counted = images.account(row);
        if (!counted) {
            continue;
        }
        if (counted->figuresOnly) {
            rows.push_back(rebuilt(row, {}, counted->size, false));
        } else if (counted->selected == row.isSelected()) {
            rows.push_back(row);
        } else {
            rows.push_back(selecting(row, false));
        }
    }
    return rows;
}

bool ScanDashboardModel::hasSelectedModel() const {
    return toolRows()->anySelectedModel;
}

ScanDashboardModel::Effects ScanDashboardModel::selectAll(bool selected) {
    std::vector<std::string> ids;
    for (const auto& row : snapshots) {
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
    for (const auto& row : snapshots) {
        if (wanted.count(row.id()) != 0 && isCleanable(row.rule()) && !row.isSelected()) {
            collected.push_back(figuresOf(row));
        }
    }
    if (collected.empty()) {
        return {};
    }
    if (LinuxCatalog::selectionNeedsConfirmation(collected)) {
        selectionWarning = ids;
        return {};
    }
    return applySelection(ids, true);
}

ScanDashboardModel::Effects ScanDashboardModel::applySelection(const std::vector<std::string>& ids,
                                                               bool selected) {
    const std::unordered_set<std::string> chosen(ids.begin(), ids.end());
    std::vector<LinuxScanRow> rows;
    rows.reserve(snapshots.size());
    for (const auto& row : snapshots) {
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
    snapshots = std::move(rows);
    return refreshCleaningEstimates();
}

ScanDashboardModel::Effects ScanDashboardModel::restored(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        restoredPaths_.emplace_back(path, scan.generation);
    }
    std::vector<std::string> ids;
    for (const auto& row : snapshots) {
        if (row.isSelected() && holdsRestored(row.paths(), scan.generation)) {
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
    for (const auto& [restored, before] : restoredPaths_) {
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

const ScanDashboardModel::ToolRows::Tool* ScanDashboardModel::ToolRows::find(
    std::string_view name) const {
    for (const Tool& tool : tools) {
        if (tool.name == name) {
            return &tool;
        }
    }
    return nullptr;
}

std::shared_ptr<const ScanDashboardModel::ToolRows> ScanDashboardModel::toolRows() const {
    if (!keptTools_ || keptTools_->source != snapshots.shared()) {
        keptTools_ = indexTools(snapshots.shared());
    }
    return keptTools_;
}

std::shared_ptr<const ScanDashboardModel::ToolRows> ScanDashboardModel::indexTools(
    std::shared_ptr<const std::vector<LinuxScanRow>> source) {
    auto kept = std::make_shared<ToolRows>();
    kept->source = std::move(source);
    const std::vector<LinuxScanRow>& rows = *kept->source;
    std::unordered_map<std::string_view, std::size_t> indexByName;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const LinuxScanRow& row = rows[i];
        const FileScanRule& rule = row.rule();
        auto [it, inserted] = indexByName.try_emplace(rule.tool, kept->tools.size());
        if (inserted) {
            kept->tools.push_back(ToolRows::Tool{rule.tool, {}, 0, 0, {}, {}});
        }
        ToolRows::Tool& tool = kept->tools[it->second];
        tool.rows.push_back(i);
        kept->all.rows.push_back(i);
        const bool cleanable = isCleanable(rule);
        if (row.id() == kDangling) {
            kept->dangling = kept->dangling.value_or(i);
        } else if (cleanable) {
            ++tool.selectable;
            tool.selected += row.isSelected() ? 1 : 0;
        }
        if (cleanable && row.isSelected() && isModelRow(row.id())) {
            kept->anySelectedModel = true;
        }
    }
    // The totals as sumTotals takes them, but for the model rows: a render
    // asks for each tool's, and they change only with the rows.
    const ImageAccounting images(rows, kept->dangling);
    // Across tools, a selected row inside other selected rows (a custom
    // folder in a cache) is counted once, as the clean-up plans it. The
    // model rows' content is the inventory's to count.
    std::vector<FileScanEngine::Located> located;
    located.reserve(rows.size());
    for (const LinuxScanRow& row : rows) {
        const std::optional<Accounted> counted = images.account(row);
        located.push_back({&row.paths(), counted && counted->selected && row.rule().isActionable &&
                                             !isModelRow(row.id())});
    }
    const std::vector<bool> inside = FileScanEngine::selectedInsideOthers(located);
    auto total = [&rows, &images](ToolRows::Tool& tool, const std::vector<bool>* countedElsewhere) {
        std::vector<CategorySizeSnapshot> others;
        others.reserve(tool.rows.size());
        for (std::size_t index : tool.rows) {
            const LinuxScanRow& row = rows[index];
            const std::optional<Accounted> counted = images.account(row);
            if (!counted) {
                continue;
            }
            if (row.id().rfind("model.", 0) == 0) {
                tool.models.push_back(index);
            } else {
                const bool elsewhere = countedElsewhere != nullptr && (*countedElsewhere)[index];
                others.push_back(
                    {.sizeBytes = counted->size,
                     .isSelected = counted->selected && row.rule().isActionable && !elsewhere,
                     .isActionable = row.rule().isActionable,
                     .isUninstallOnly = false,
                     .referencedBlobs = {}});
            }
        }
        tool.plain = CategoryTotals::calculate(others);
    };
    for (ToolRows::Tool& tool : kept->tools) {
        total(tool, nullptr);
    }
    total(kept->all, &inside);
    return kept;
}

// The totals of the accounting rows of one tool (every tool: none), as
// LinuxModelAccounting::totals gives them for accountingSnapshots(), without
// copying the rows: a render asks for them once per tool and several times
// over, and a saved scan can hold ten thousand rows.
LinuxScanTotals ScanDashboardModel::accountedTotals(std::optional<std::string_view> tool) const {
    if (totalsKeptDepth_ == 0) {
        return sumTotals(tool);
    }
    std::optional<std::string> key;
    if (tool) {
        key.emplace(*tool);
    }
    auto kept = keptTotals_.find(key);
    if (kept == keptTotals_.end()) {
        kept = keptTotals_.emplace(std::move(key), sumTotals(tool)).first;
    }
    return kept->second;
}

ScanDashboardModel::TotalsKept::TotalsKept(const ScanDashboardModel& model) : model_(model) {
    ++model_.totalsKeptDepth_;
}

ScanDashboardModel::TotalsKept::~TotalsKept() {
    if (--model_.totalsKeptDepth_ == 0) {
        model_.keptTotals_.clear();
    }
}

LinuxScanTotals ScanDashboardModel::sumTotals(std::optional<std::string_view> tool) const {
    const std::shared_ptr<const ToolRows> kept = toolRows();
    const std::vector<LinuxScanRow>& rows = *kept->source;
    static const ToolRows::Tool kNone{};
    const ToolRows::Tool* found = tool ? kept->find(*tool) : &kept->all;
    const ToolRows::Tool& only = found != nullptr ? *found : kNone;
    const ImageAccounting images(rows, kept->dangling);
    std::vector<FileScanSnapshot> models;  // few: copied for the shared model content
    for (std::size_t index : only.models) {
        const LinuxScanRow& row = rows[index];
        const std::optional<Accounted> counted = images.account(row);
        models.push_back(FileScanSnapshot(row.rule(), {}, counted->size, counted->selected));
    }
    const CategoryTotals& plain = only.plain;
    LinuxScanTotals sums = LinuxModelAccounting::totals(models, modelInventory);
    sums.totalBytes = addBytes(sums.totalBytes, plain.totalBytes);
    sums.selectedBytes = addBytes(sums.selectedBytes, plain.selectedBytes);
    sums.cleanableBytes = addBytes(sums.cleanableBytes, plain.cleanableBytes);
    sums.informationalBytes = addBytes(sums.informationalBytes, plain.informationalBytes);
    return sums;
}

std::int64_t ScanDashboardModel::toolTotal(std::string_view tool) const {
    return accountedTotals(tool).totalBytes;
}

LinuxScanTotals ScanDashboardModel::totals() const {
    return accountedTotals(std::nullopt);
}

std::string ScanDashboardModel::toolSizes(std::string_view tool) const {
    const LinuxScanTotals totals = accountedTotals(tool);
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
    for (const auto& row : snapshots) {
        auto entry = quickReadyByCategory.find(row.id());
        if (entry != quickReadyByCategory.end() && entry->second >= 1 &&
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

std::shared_ptr<const ScanDashboardModel::ProjectGroups> ScanDashboardModel::projectGroups() const {
    if (keptGroups_ && (keptGroups_->source == snapshots.shared() ||
                        keptGroupsAlsoFor_.lock() == snapshots.shared())) {
        return keptGroups_;
    }
    // Rows that changed elsewhere (a batch of tool rows, a selection in a
    // tool card) leave the projects as they were grouped.
    if (keptGroups_ && sameProjectRows(*keptGroups_)) {
        keptGroupsAlsoFor_ = snapshots.shared();
        return keptGroups_;
    }
    keptGroups_ = groupProjects(snapshots.shared(), projectMeta);
    keptGroupsAlsoFor_.reset();
    return keptGroups_;
}

std::shared_ptr<const ScanDashboardModel::ProjectGroups> ScanDashboardModel::groupProjects(
    std::shared_ptr<const std::vector<LinuxScanRow>> source,
    const std::map<std::string, LinuxProjectDisplay>& projectMeta) {
    auto kept = std::make_shared<ProjectGroups>();
    kept->source = std::move(source);
    std::vector<ArtifactGroup> groups;
    std::vector<std::int64_t> sums;
    // Keyed by views of the rows' and projectMeta's own texts, which outlive
    // the grouping.
    std::unordered_map<std::string_view, std::size_t> indexByRoot;
    for (const auto& row : *kept->source) {
        const FileScanRule& rule = row.rule();
        if (rule.tool != LinuxProjectCatalog::kTool) {
            continue;
        }
        kept->rows.push_back(row);
        if (isCleanable(rule)) {
            ++kept->selectable;
            kept->selected += row.isSelected() ? 1 : 0;
        }
        // projectRootPath and projectIsDependency, with one look-up.
        const auto meta = projectMeta.find(rule.id);
        const LinuxProjectDisplay* display = meta != projectMeta.end() ? &meta->second : nullptr;
        const bool dependency =
            display != nullptr ? display->isDependency : isDependencyFolder(rule);
        (dependency ? kept->dependencyBytes : kept->buildBytes) += row.sizeBytes();
        kept->anyProtected = kept->anyProtected || !rule.isActionable;
        const std::string_view root = rule.projectArtifact ? rule.projectArtifact->projectRootPath
                                      : display != nullptr ? display->projectRootPath
                                      : !rule.patterns.empty() ? rule.patterns.front()
                                                               : rule.id;
        auto [it, inserted] = indexByRoot.try_emplace(root, groups.size());
        if (inserted) {
            groups.push_back(ArtifactGroup{std::string(root), {}});
            sums.push_back(0);
        }
        sums[it->second] = addBytes(sums[it->second], row.sizeBytes());
        groups[it->second].rows.push_back(row);
    }
    std::vector<std::size_t> order(groups.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&sums](std::size_t a, std::size_t b) { return sums[a] > sums[b]; });
    kept->groups.reserve(groups.size());
    for (std::size_t index : order) {
        kept->groups.push_back(std::move(groups[index]));
    }
    if (!order.empty()) {
        kept->largestBytes = sums[order.front()];
    }
    return kept;
}

bool ScanDashboardModel::sameProjectRows(const ProjectGroups& groups) const {
    std::size_t next = 0;
    for (const auto& row : snapshots) {
        if (row.rule().tool != LinuxProjectCatalog::kTool) {
            continue;
        }
        if (next == groups.rows.size() || !row.isCopyOf(groups.rows[next])) {
            return false;
        }
        ++next;
    }
    return next == groups.rows.size();
}

std::string ScanDashboardModel::projectRootPath(const LinuxScanRow& row) const {
    const FileScanRule& rule = row.rule();
    if (rule.projectArtifact) {
        return rule.projectArtifact->projectRootPath;
    }
    if (auto meta = projectMeta.find(rule.id); meta != projectMeta.end()) {
        return meta->second.projectRootPath;
    }
    if (!rule.patterns.empty()) {
        return rule.patterns.front();
    }
    return rule.id;
}

std::string ScanDashboardModel::projectRelativePath(const LinuxScanRow& row) const {
    const FileScanRule& rule = row.rule();
    if (rule.projectArtifact) {
        return rule.projectArtifact->relativePath();
    }
    if (auto meta = projectMeta.find(rule.id); meta != projectMeta.end()) {
        return meta->second.relativePath;
    }
    return rule.name;
}

bool ScanDashboardModel::projectIsDependency(const LinuxScanRow& row) const {
    const FileScanRule& rule = row.rule();
    if (auto meta = projectMeta.find(rule.id); meta != projectMeta.end()) {
        return meta->second.isDependency;
    }
    return isDependencyFolder(rule);
}

bool ScanDashboardModel::isDependencyFolder(const FileScanRule& rule) {
    std::string path;
    if (rule.projectArtifact) {
        path = rule.projectArtifact->path;
    } else if (!rule.patterns.empty()) {
        path = rule.patterns.front();
    }
    const std::string name = paths::lastComponent(path);
    return std::any_of(std::begin(ProjectArtifact::kDependencyNames),
                       std::end(ProjectArtifact::kDependencyNames),
                       [&name](const char* dependency) { return name == dependency; });
}

std::string ScanDashboardModel::protectedReason(const RowRefs& rows) {
    if (rows.empty()) {
        return std::string(LinuxRowCheckbox::protectedHelp);
    }
    return rows.front().rule().summary;
}

ScanDashboardModel::Effects ScanDashboardModel::toggleProject(const std::string& id) {
    if (expandedProjects.erase(id) == 0) {
        expandedProjects.insert(id);
    }
    return {scan_effect::NameDisclosures{}};
}

ScanDashboardModel::Effects ScanDashboardModel::startScan() {
    if (scan.running || cleaning() || showingSelectionWarning()) {
        return {};
    }
    ScanRun run;
    for (const auto& row : snapshots) {
        run.selection.insert_or_assign(row.id(), row.isSelected());
    }
    scan.running = true;
    scan.projectsRunning = true;
    scan.stale = true;
    if (snapshots.empty()) {
        selectedReadyBytes = 0;
        quickReadyBytes = 0;
        unavailableSelectedBytes = 0;
        quickReadyByCategory.clear();
        displayedScanAt.reset();
    }
    ++scan.generation;
    run.generation = scan.generation;
    run.baseline = snapshots;
    if (services.log) {
        services.log(std::string("scan started cached=") +
                     (run.baseline.empty() ? "false" : "true"));
    }
    run.home = services.home;
    run.customPaths = configuredCustomFolders();
    run.projectRoots = configuredProjectRoots();
    run.excluded = configuredExcludedPaths();
    run.environment = services.environment;
    Effects effects;
    effects.emplace_back(scan_effect::RunScan{std::move(run)});
    return effects;
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::publishScanBatch(
    LinuxScanBatch batch, std::vector<FileScanSnapshot> rows, std::int64_t generation,
    const std::vector<LinuxScanRow>& baseline, FreshRows& fresh) {
    if (!isCurrentScan(generation)) {
        return std::nullopt;
    }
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
    snapshots = LinuxScanProgress::merge(baseline, completed, all);
    // The rows of the batches published before have theirs already.
    for (const auto& row : fresh.at(batch)) {
        if (row.rule().projectArtifact) {
            projectMeta.insert_or_assign(row.id(),
                                         LinuxProjectDisplay(*row.rule().projectArtifact));
        }
    }
    if (batch == LinuxScanBatch::projects) {
        scan.projectsRunning = false;
    }
    LinuxThreadTrace::timing(
        "publish " + std::string(rawValue(batch)) + " rows=" + std::to_string(all.size()),
        LinuxThreadTrace::millisecondsSince(started));
    return Effects{scan_effect::NameDisclosures{}};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::finishScan(ScanRun& run,
                                                                          ScanOutcome outcome) {
    if (!isCurrentScan(run.generation)) {
        return std::nullopt;
    }
    // This scan took its selection after those restores: they are in it.
    std::erase_if(restoredPaths_,
                  [&run](const auto& restored) { return restored.second < run.generation; });
    std::vector<FileScanSnapshot> result;
    std::map<std::string, LinuxProjectDisplay> meta;
    // The rows shown are copies of their own: the run's go to the cache.
    for (auto& [batch, rows] : run.fresh) {
        for (auto& row : rows) {
            if (const auto& artifact = row.rule().projectArtifact) {
                // Made as the row was published: taken over when it is the
                // display of the same folders.
                auto published = projectMeta.find(row.id());
                if (published != projectMeta.end() && published->second.path == artifact->path &&
                    published->second.projectPath == artifact->projectPath &&
                    published->second.projectRootPath == artifact->projectRootPath) {
                    meta.insert_or_assign(row.id(), std::move(published->second));
                } else {
                    meta.insert_or_assign(row.id(), LinuxProjectDisplay(*artifact));
                }
            }
            result.push_back(std::move(row));
        }
    }
    run.fresh.clear();

    projectMeta = std::move(meta);
    // They may have been grouped by the old display data.
    keptGroups_.reset();
    keptGroupsAlsoFor_.reset();
    std::vector<FileScanRule> rules = std::move(outcome.catalogRules);
    rules.insert(rules.end(), std::make_move_iterator(outcome.projectRules.begin()),
                 std::make_move_iterator(outcome.projectRules.end()));
    rules.insert(rules.end(), std::make_move_iterator(outcome.inventoryRules.begin()),
                 std::make_move_iterator(outcome.inventoryRules.end()));
    scanRules = std::move(rules);
    displayedScanAt = services.now();
    lastScanAt = services.now();
    scan.stale = false;
    scan.running = false;
    downloadSpeed = outcome.downloadSpeed;
    freeDiskBytes = outcome.freeDiskBytes;
    if (outcome.history) {
        scannedHistory = outcome.history;
    }
    // The log's lines are made first, so the rows go to the cache's writer
    // without another copy of each.
    std::vector<std::string> lines;
    if (services.log) {
        std::int64_t safeBytes = 0;
        for (const auto& row : result) {
            if (LinuxCatalog::risk(row.rule()) == CleanupRisk::safe) {
                safeBytes = addBytes(safeBytes, row.sizeBytes());
            }
        }
        lines.push_back("scan complete categories=" + std::to_string(result.size()) +
                        " safeBytes=" + std::to_string(safeBytes));
        if (verboseLogging) {
            for (const auto& row : result) {
                lines.push_back("scan detail category=" + row.id() +
                                " bytes=" + std::to_string(row.sizeBytes()) +
                                " risk=" + std::string(rawValue(LinuxCatalog::risk(row.rule()))));
            }
        }
    }
    Effects effects;
    effects.emplace_back(scan_effect::SaveScanCache{std::move(result), lastScanAt, run.home});
    for (ScanDashboardEffect& effect : refreshCleaningEstimates()) {
        effects.push_back(std::move(effect));
    }
    for (const auto& line : lines) {
        services.log(line);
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
    prepared.tools = indexTools(prepared.rows);
    prepared.groups = groupProjects(prepared.rows, cached->projectMeta);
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
    snapshots = ShownRows(std::move(prepared.rows));
    projectMeta = std::move(prepared.cached->projectMeta);
    keptTools_ = std::move(prepared.tools);
    keptGroups_ = std::move(prepared.groups);
    keptGroupsAlsoFor_.reset();
    displayedScanAt = prepared.cached->savedAt;
    scan.stale = true;
}

void ScanDashboardModel::applyFooter(const FooterFigures& figures) {
    freeDiskBytes = figures.freeDiskBytes;
    totalSavedBytes = figures.totalSavedBytes;
    lastCleanRecord = figures.lastCleanRecord;
}

bool ScanDashboardModel::watchesHistory() const {
    // startScan would refuse while the selection warning is open.
    return scannedHistory.has_value() && !scan.running && !cleaning() && !showingSelectionWarning();
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::historyChanged(
    const HistoryStamp& now) {
    if (!watchesHistory() || *scannedHistory == now) {
        return std::nullopt;
    }
    Effects effects{scan_effect::ReloadFooter{}};
    for (ScanDashboardEffect& effect : startScan()) {
        effects.push_back(std::move(effect));
    }
    return effects;
}

bool ScanDashboardModel::rescanDue(Date now) const {
    return rescanIntervalMinutes > 0 && !scan.running && !cleaning() &&
           now.secondsSince(lastScanAt) >= static_cast<double>(rescanIntervalMinutes) * 60;
}

ScanDashboardModel::Effects ScanDashboardModel::rescanPass() {
    if (!rescanDue(services.now())) {
        return {};
    }
    return startScan();
}

std::optional<ScanDashboardModel::EstimateRequest> ScanDashboardModel::acceptEstimateRequest() {
    ++estimate.revision;
    latestEstimateRevision_->store(estimate.revision);
    if (scanRules.empty() || scan.stale || scan.running) {
        return std::nullopt;
    }
    estimate.running = true;
    EstimateRequest request;
    request.revision = estimate.revision;
    request.latestRevision = latestEstimateRevision_;
    for (const auto& row : snapshots) {
        // Cached rows never reach a planner; after a finished scan there are none.
        if (const FileScanSnapshot* fresh = row.fresh()) {
            request.rows.push_back(isCleanable(fresh->rule()) ? *fresh : fresh->selecting(false));
        }
    }
    request.rules = scanRules.shared();
    request.home = services.home;
    request.inventory = modelInventory;
    request.projectRoots = configuredProjectRoots();
    request.environment = services.environment;
    return request;
}

ScanDashboardModel::Effects ScanDashboardModel::refreshCleaningEstimates() {
    std::optional<EstimateRequest> request = acceptEstimateRequest();
    if (!request) {
        return {};
    }
    Effects effects;
    effects.emplace_back(scan_effect::RunEstimate{std::move(*request)});
    return effects;
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::applyCleaningEstimates(
    const CleaningEstimate& figures) {
    if (figures.revision != estimate.revision) {
        return std::nullopt;
    }
    selectedReadyBytes = figures.selectedReadyBytes;
    quickReadyBytes = figures.quickReadyBytes;
    quickReadyByCategory = figures.quickReadyByCategory;
    unavailableSelectedBytes = figures.unavailableSelectedBytes;
    estimate.running = false;
    // The room held under the pointer follows a note that has its lines.
    if (reviewNoteRoom && !reviewNoteRoom->empty() && showsReviewNote()) {
        reviewNoteRoom = reviewNote();
    }
    return maybeNotifyForSafeStorage(quickReadyBytes);
}

ScanDashboardModel::Effects ScanDashboardModel::maybeNotifyForSafeStorage(
    std::int64_t safeBytes) const {
    if (rescanIntervalMinutes < 1 || notifyThresholdGB < 1) {
        return {};
    }
    // Below the threshold no stamp can make it qualify, so nothing is handed
    // off; the stamp itself is read off the main thread.
    if (!services.now || !LinuxBackgroundScan::shouldNotify(safeBytes, notifyThresholdGB,
                                                            std::nullopt, services.now())) {
        return {};
    }
    return {scan_effect::Notify{
        StorageNotification{services.home, safeBytes, notifyThresholdGB,
                            std::string(LinuxBackgroundScan::kNotificationTitle),
                            LinuxBackgroundScan::notificationBody(format(safeBytes))}}};
}

}  // namespace quorvel
