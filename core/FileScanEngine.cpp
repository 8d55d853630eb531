#include "core/FileScanEngine.hpp"

#include <sys/stat.h>

#include "core/DiskUsageCalculator.hpp"
#include "core/PathResolver.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel {

std::vector<FileScanSnapshot> FileScanEngine::scan(const std::vector<FileScanRule>& rules,
                                                   const Selection& selection) {
    const Measure size = [](const std::vector<std::string>& paths) {
        return DiskUsageCalculator::size(paths);
    };
    std::vector<FileScanSnapshot> snapshots;
    for (const auto& rule : rules) {
        if (rt::isCancelled()) {
            break;
        }
        if (std::optional<FileScanSnapshot> snapshot = measure(rule, selection, size)) {
            snapshots.push_back(std::move(*snapshot));
        }
    }
    return snapshots;
}

std::optional<FileScanSnapshot> FileScanEngine::measure(const FileScanRule& rule,
                                                        const Selection& selection,
                                                        const Measure& size) {
    std::vector<std::string> candidates;
    if (rule.projectArtifact) {
        candidates.push_back(rule.projectArtifact->path);
    } else {
        for (const auto& pattern : rule.patterns) {
            auto expanded = PathResolver::expand(pattern);
            candidates.insert(candidates.end(), expanded.begin(), expanded.end());
        }
    }
    std::vector<std::string> existing;
    for (auto& root : DiskUsageCalculator::normalizedRoots(candidates)) {
        struct stat st {};
        if (::stat(root.c_str(), &st) == 0) {
            existing.push_back(std::move(root));
        }
    }
    if (existing.empty()) {
        return std::nullopt;
    }
    std::int64_t sizeBytes = size(existing);
    auto choice = selection.find(rule.id);
    bool selected = choice != selection.end() ? choice->second : rule.defaultSelected;
    return FileScanSnapshot(rule, std::move(existing), sizeBytes, selected);
}

CategoryTotals FileScanEngine::totals(const std::vector<FileScanSnapshot>& snapshots) {
    std::vector<CategorySizeSnapshot> rows;
    rows.reserve(snapshots.size());
    for (const auto& snapshot : snapshots) {
        rows.push_back({.sizeBytes = snapshot.sizeBytes(),
                        .isSelected = snapshot.isSelected(),
                        .isActionable = snapshot.rule().isActionable,
                        .isUninstallOnly = false,
                        .referencedBlobs = {}});
    }
    return CategoryTotals::calculate(rows);
}

}  // namespace quorvel
