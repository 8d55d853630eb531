#include "linux/scan/LinuxScanProgress.hpp"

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
    return "catalog";
}

std::optional<LinuxScanBatch> linuxScanBatch(std::string_view value) {
    for (LinuxScanBatch batch : kAllLinuxScanBatches) {
        if (rawValue(batch) == value) {
            return batch;
        }
    }
    return std::nullopt;
}

const FileScanRule& LinuxScanRow::rule() const {
    return std::visit([](const auto& row) -> const FileScanRule& { return row.rule(); }, row_);
}

const std::vector<std::string>& LinuxScanRow::paths() const {
    return std::visit(
        [](const auto& row) -> const std::vector<std::string>& { return row.paths(); }, row_);
}

std::int64_t LinuxScanRow::sizeBytes() const {
    return std::visit([](const auto& row) { return row.sizeBytes(); }, row_);
}

bool LinuxScanRow::isSelected() const {
    return std::visit([](const auto& row) { return row.isSelected(); }, row_);
}

LinuxScanBatch LinuxScanProgress::batch(std::string_view id, std::string_view tool) {
    if (tool == LinuxProjectCatalog::kTool || id.starts_with("project.")) {
        return LinuxScanBatch::projects;
    }
    if (tool == LinuxCustomFolderCatalog::kTool || id.starts_with("custom.") ||
        tool == LinuxVersionManagerCatalog::kTool || id.starts_with("versions.stale.") ||
        id.starts_with("android.components.") || id.starts_with("android.sysimages.") ||
        id.starts_with("editors.jetbrains-old.")) {
        return LinuxScanBatch::inventory;
    }
    if (LinuxCommandCatalog::isCommand(id) || id == "docker.status" || id == "podman.status" ||
        id == "brew.status" || id == "snap.status" || id == "flatpak.status") {
        return LinuxScanBatch::commands;
    }
    return LinuxScanBatch::catalog;
}

std::vector<LinuxScanRow> LinuxScanProgress::merge(const std::vector<LinuxScanRow>& baseline,
                                                   const std::set<LinuxScanBatch>& completed,
                                                   const std::vector<FileScanSnapshot>& fresh) {
    std::unordered_set<std::string_view> freshIds;
    freshIds.reserve(fresh.size());
    for (const auto& snapshot : fresh) {
        freshIds.insert(snapshot.id());
    }
    std::vector<LinuxScanRow> out(fresh.begin(), fresh.end());
    for (const auto& row : baseline) {
        if (freshIds.count(row.id()) == 0 &&
            completed.count(batch(row.id(), row.rule().tool)) == 0) {
            out.push_back(row);
        }
    }
    return out;
}

}  // namespace quorvel
