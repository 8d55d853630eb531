/*
 * Narrows scan rows to those Quick Clean may take and drops a plan's skipped lines when leftover
 * staging folders are all it has to tell; eligible() copies the rows it keeps, so the scan result
 * is untouched.
 */
#include "linux/cleanup/LinuxQuickClean.hpp"

#include <algorithm>

#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/scan/LinuxCatalog.hpp"

namespace quorvel {

std::vector<FileScanSnapshot> LinuxQuickClean::eligible(
    const std::vector<FileScanSnapshot>& snapshots) {
    std::vector<FileScanSnapshot> out;
    for (const auto& snapshot : snapshots) {
        const FileScanRule& rule = snapshot.rule();
        if (rule.isActionable && snapshot.sizeBytes() > 0 &&
            LinuxCatalog::risk(rule) == CleanupRisk::safe &&
            !LinuxCommandCatalog::isCommand(rule.id)) {
            out.push_back(snapshot);
        }
    }
    return out;
}

LinuxCleanupPlan LinuxQuickClean::toRun(LinuxCleanupPlan plan) {
    // all_of is true for an empty list, so a plan with nothing at all passes too and clearing
    // changes nothing.
    const bool onlyStaging =
        plan.entries.empty() &&
        std::all_of(plan.skippedPaths.begin(), plan.skippedPaths.end(),
                    [](const std::string& line) {
                        return line.starts_with(LinuxCleanup::kUnjournalledStagingLine);
                    });
    if (onlyStaging) {
        plan.skippedPaths.clear();
    }
    return plan;
}

}  // namespace quorvel
