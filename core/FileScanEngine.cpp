/*
 * Turns cleaning rules into measured rows, sums those rows, and finds the selected rows whose
 * bytes other selected rows already hold. A scan hands each rule to measure(), which gathers
 * candidate paths, drops nested and absent ones, sizes the rest together and settles the
 * selection. The size function is passed in, so measuring a rule does not depend on how its bytes
 * are counted. Nothing is kept between calls.
 */
#include "core/FileScanEngine.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "core/DiskUsageCalculator.hpp"
#include "core/PathResolver.hpp"
#include "platform/Paths.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel {

std::vector<FileScanSnapshot> FileScanEngine::scan(const std::vector<FileScanRule>& rules,
                                                   const Selection& selection) {
    const Measure size = [](const std::vector<std::string>& paths) {
        return DiskUsageCalculator::size(paths);
    };
    std::vector<FileScanSnapshot> snapshots;
    for (const auto& rule : rules) {
        // Checked between rules only, so a rule interrupted while being measured still gets its
        // row below.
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
    // Nested candidates are merged before sizing: with ~/outer/inner and ~/outer only the outer
    // folder is left, so its files are not counted twice.
    for (auto& root : DiskUsageCalculator::normalizedRoots(candidates)) {
        struct stat st {};
        // stat follows symbolic links, so a link whose target is gone counts as absent.
        if (::stat(root.c_str(), &st) == 0) {
            existing.push_back(std::move(root));
        }
    }
    if (existing.empty()) {
        return std::nullopt;
    }
    std::int64_t sizeBytes = size(existing);
    auto choice = selection.find(rule.id);
    // An explicit choice beats the rule's default; the snapshot's constructor still clears it for
    // a rule that is not actionable.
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

std::vector<bool> FileScanEngine::selectedInsideOthers(const std::vector<Located>& rows) {
    // Each selected location with its row, by location and then row, so the
    // first row that holds a location comes first: one vector, however many
    // rows a render of ten thousand asks this of.
    std::vector<std::pair<std::string_view, std::size_t>> holders;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].selected && rows[i].paths != nullptr) {
            for (const auto& path : *rows[i].paths) {
                holders.emplace_back(path, i);
            }
        }
    }
    // The binary search below needs this order. Pairs compare by path, then by row, so lower_bound
    // lands on the lowest row number for a path.
    std::sort(holders.begin(), holders.end());
    auto firstHolder = [&holders](std::string_view path) -> std::optional<std::size_t> {
        auto at = std::lower_bound(
            holders.begin(), holders.end(), path,
            [](const auto& holder, std::string_view wanted) { return holder.first < wanted; });
        if (at == holders.end() || at->first != path) {
            return std::nullopt;
        }
        return at->second;
    };
    auto covered = [&firstHolder](const std::string& path, std::size_t row) {
        // Only an earlier row covers an equal path. If rows 0 and 1 both hold /h/a, row 1 is
        // covered and row 0 is not, so the folder is still counted once.
        if (std::optional<std::size_t> same = firstHolder(path); same && *same < row) {
            return true;
        }
        // Views of the path: the window asks this on every render.
        for (std::string_view up = paths::parentView(path);; up = paths::parentView(up)) {
            // The holder's row is not compared here, so the locations within one row must already
            // be de-nested, or a row could cover itself. Whole parents are looked up, not
            // prefixes, so /h/cache does not cover /h/cache-old.
            if (firstHolder(up)) {
                return true;
            }
            // The walk ends at the root of an absolute path or at "." for a relative one, after
            // that last parent has been looked up too.
            if (up == "/" || up == ".") {
                return false;
            }
        }
    };
    std::vector<bool> inside(rows.size(), false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::string>* locations = rows[i].paths;
        // Rows without locations must be skipped: all_of is true for an empty range and would mark
        // them as inside.
        if (!rows[i].selected || locations == nullptr || locations->empty()) {
            continue;
        }
        inside[i] = std::all_of(locations->begin(), locations->end(),
                                [&](const std::string& path) { return covered(path, i); });
    }
    return inside;
}

}  // namespace quorvel
