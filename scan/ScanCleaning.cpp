/*
 * Builds the cleanup plan shared by the tray and the watcher, and forwards cleaning and stop
 * handling to the platform layer. Callers obtain a plan from safePlan, may narrow it, and hand it
 * to cleanAndRecord.
 */
#include "scan/ScanCleaning.hpp"

#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxQuickClean.hpp"
#include "platform/rt/ProcessJobs.hpp"

namespace quorvel {

LinuxCleanupPlan QuorvelScan::safePlan(const std::vector<FileScanSnapshot>& rows,
                                       const std::vector<FileScanRule>& allowedRules,
                                       const std::string& home) {
    std::vector<FileScanSnapshot> selected;
    for (const FileScanSnapshot& row : LinuxQuickClean::eligible(rows)) {
        // Eligible rows are marked as selected here, whatever their selection was in the scan.
        selected.push_back(row.selecting(true));
    }
    // Read at every plan: the desktop program may have changed them since the run began.
    LinuxCleanup::PlanOptions options;
    // When the settings cannot be loaded, or name no excluded folders, the plan is made without
    // exclusions.
    if (std::optional<LinuxAutomationPreferences::Settings> settings =
            LinuxAutomationPreferences::load(home)) {
        options.excludedFolders = settings->excludedFolders.value_or(std::vector<std::string>{});
    }
    return LinuxCleanup::plan(selected, allowedRules, home, {}, options);
}

// An empty notNewerThan means no age cutoff, as in Quick Clean.
LinuxCleanRun::Outcome QuorvelScan::cleanAndRecord(const LinuxCleanupPlan& plan, CleanupMode mode,
                                                   const std::string& home,
                                                   const std::optional<Date>& notNewerThan) {
    return LinuxCleanRun::run(
        {.plan = plan, .mode = mode, .home = home, .notNewerThan = notNewerThan});
}

void QuorvelScan::stopOnSignals() {
    rt::ProcessJobs::stopOnSignals();
}

bool QuorvelScan::stopRequested() {
    return rt::ProcessJobs::stopRequested();
}

}  // namespace quorvel
