/*
 * Changes which scan rows are selected and answers read-only queries that add up or rank the rows
 * per tool. Selecting goes through requestSelection, which either parks the ids in
 * state_.selectionWarning until the user confirms or cancels, or passes them on to applySelection.
 * Deselecting skips the warning and calls applySelection directly. applySelection rebuilds the
 * rows, stores them in state_.snapshots and returns the effects of refreshing the cleaning
 * estimates. Restored paths are remembered with the scan generation, so rows touching them can be
 * deselected.
 */
#include "desktop/main/ScanDashboardModel.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "desktop/main/ScanDashboardModelParts.hpp"
#include "linux/commands/ContainerImageRows.hpp"
#include "linux/scan/CleanupRisk.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

// The selection, the restored paths and the tool aggregates.

using namespace model_parts;
using container_image_rows::kDangling;
using container_image_rows::kUnusedImages;

ScanDashboardModel::Effects ScanDashboardModel::selectAll(bool selected) {
    std::vector<std::string> ids;
    for (const auto& row : state_.snapshots) {
        if (isCleanable(row.rule())) {
            ids.push_back(row.id());
        }
    }
    if (selected) {
        // Only selecting can raise the confirmation warning; clearing goes straight to
        // applySelection.
        return requestSelection(ids);
    }
    return applySelection(ids, false);
}

// Returns no effects both when nothing would change and when a warning was raised, so a caller has
// to look at state_.selectionWarning to tell the two apart.
ScanDashboardModel::Effects ScanDashboardModel::requestSelection(
    const std::vector<std::string>& ids) {
    const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
    std::vector<FileScanSnapshot> collected;
    for (const auto& row : state_.snapshots) {
        // Rows that are already selected are left out, so the confirmation decision rests only on
        // what this request would add.
        if (wanted.count(row.id()) != 0 && isCleanable(row.rule()) && !row.isSelected()) {
            collected.push_back(figuresOf(row));
        }
    }
    if (collected.empty()) {
        return {};
    }
    if (LinuxCatalog::selectionNeedsConfirmation(collected)) {
        // The full request is kept, not just the collected rows; applySelection checks isCleanable
        // again when the user confirms.
        state_.selectionWarning = ids;
        return {};
    }
    return applySelection(ids, true);
}

// Ids that match no row, or a row that is not cleanable, have no effect. Every other row is copied
// over in its existing order, so the new list has the same length and order as the old one.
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
        // Stays empty when the request names neither image row, and then no row is cleared. Asking
        // for kDangling alone clears kUnusedImages, and the reverse.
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
        // The current generation is stored with the path, so the entry stops counting once a later
        // scan has run.
        state_.restoredPaths.emplace_back(path, state_.scan.generation);
    }
    // The ids are gathered before anything changes because applySelection replaces
    // state_.snapshots, which this loop is iterating.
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

// A restored path matches a row path when they are equal or when either lies inside the other, so
// restoring one file also affects a row that covers its parent folder.
bool ScanDashboardModel::holdsRestored(const std::vector<std::string>& rowPaths,
                                       std::int64_t generation) const {
    for (const auto& [restored, before] : state_.restoredPaths) {
        // A path restored at generation 4 still counts for generation 4 but is skipped from
        // generation 5 on.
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
    // A tool without an entry gets the state of zero selected out of zero selectable.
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

// Returns at most three names, largest total first. The stable sort keeps toolNames order for
// ties: totals of 5, 9, 9 and 2 give the second, third and first tool.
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

// A row qualifies only with an entry of at least 1 in quickReadyByCategory and a rule rated
// CleanupRisk::safe. The three highest entries are returned, with ties in snapshot order.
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
    // This check must come first, since front() on an empty list is undefined.
    if (rows.empty()) {
        return std::string(LinuxRowCheckbox::protectedHelp);
    }
    return rows.front().rule().summary;
}

ScanDashboardModel::Effects ScanDashboardModel::toggleProject(const std::string& id) {
    // erase returns 0 when the id was not in the set, meaning the project was collapsed, so it is
    // inserted instead.
    if (state_.expandedProjects.erase(id) == 0) {
        state_.expandedProjects.insert(id);
    }
    return {scan_effect::NameDisclosures{}};
}

// Returns nullopt when no warning is pending, which differs from an empty effect list.
std::optional<ScanDashboardModel::Effects> ScanDashboardModel::confirmSelectionWarning() {
    if (!state_.selectionWarning) {
        return std::nullopt;
    }
    // The ids are moved out and the warning cleared before the selection is applied, so the
    // estimate refresh already sees a state without a pending warning.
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
    // An empty list, unlike nullopt, tells the caller that a warning was pending and has been
    // dismissed; the selection itself is unchanged.
    return Effects{};
}

}  // namespace quorvel
