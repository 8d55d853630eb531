/*
 * Sorts scan rows into four batches and merges fresh results into the rows of an earlier scan
 * while a new one is still running. A row's batch is not stored but worked out from its rule id
 * and tool. The merge uses that to decide, for each old row, whether its batch has been completed
 * and the row can go.
 */
#include "linux/scan/LinuxScanProgress.hpp"

#include <optional>
#include <unordered_set>

#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/projects/LinuxCustomFolderCatalog.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/LinuxVersionManagerCatalog.hpp"

namespace quorvel {

std::string_view rawValue(LinuxScanBatch batch) {
    switch (batch) {
        case LinuxScanBatch::catalog:
            return "catalog";
        case LinuxScanBatch::commands:
            return "commands";
        case LinuxScanBatch::inventory:
            return "inventory";
        case LinuxScanBatch::projects:
            return "projects";
    }
    // Reached only by a value outside the four enumerators.
    return "catalog";
}

// Searches through rawValue, so the two directions cannot drift apart. The match is exact:
// "Catalog" gives no batch.
std::optional<LinuxScanBatch> linuxScanBatch(std::string_view value) {
    for (LinuxScanBatch batch : kAllLinuxScanBatches) {
        if (rawValue(batch) == value) {
            return batch;
        }
    }
    return std::nullopt;
}

LinuxScanBatch LinuxScanProgress::batch(std::string_view id, std::string_view tool) {
    // The order of the tests matters: a row with the project tool is in projects even if its id
    // starts with "custom.".
    if (tool == LinuxProjectCatalog::kTool || id.starts_with("project.")) {
        return LinuxScanBatch::projects;
    }
    if (tool == LinuxCustomFolderCatalog::kTool || id.starts_with("custom.") ||
        tool == LinuxVersionManagerCatalog::kTool || id.starts_with("versions.stale.") ||
        id.starts_with("android.components.") || id.starts_with("android.sysimages.") ||
        id.starts_with("editors.jetbrains-old.")) {
        return LinuxScanBatch::inventory;
    }
    // Status ids are compared whole, not by prefix.
    if (LinuxCommandCatalog::isCommand(id) || id == "docker.status" || id == "podman.status" ||
        id == "brew.status" || id == "snap.status" || id == "flatpak.status") {
        return LinuxScanBatch::commands;
    }
    return LinuxScanBatch::catalog;
}

std::vector<LinuxScanRow> LinuxScanProgress::merge(const std::vector<LinuxScanRow>& baseline,
                                                   const std::set<LinuxScanBatch>& completed,
                                                   const std::vector<FileScanSnapshot>& fresh) {
    // The fresh ids are looked up only for baseline rows of a batch still
    // running: once the last batch is in (thousands of rows) none is.
    std::optional<std::unordered_set<std::string_view>> freshIds;
    std::vector<LinuxScanRow> out;
    out.reserve(fresh.size() + baseline.size());
    out.insert(out.end(), fresh.begin(), fresh.end());
    for (const auto& row : baseline) {
        // An old row of a completed batch goes even without a fresh counterpart, so items that
        // have disappeared do not linger. With catalog completed, old rows A (catalog) and B
        // (projects) and fresh row C give C, B.
        if (completed.count(batch(row.id(), row.rule().tool)) != 0) {
            continue;
        }
        if (!freshIds) {
            freshIds.emplace();
            freshIds->reserve(fresh.size());
            for (const auto& snapshot : fresh) {
                // The set holds views, not copies, so the id text must outlive it.
                freshIds->insert(snapshot.id());
            }
        }
        if (freshIds->count(row.id()) == 0) {
            out.push_back(row);
        }
    }
    return out;
}

}  // namespace quorvel
