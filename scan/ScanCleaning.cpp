#include "scan/ScanCleaning.hpp"

#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxQuickClean.hpp"
#include "platform/rt/ProcessJobs.hpp"

namespace quorvel {

LinuxCleanupPlan QuorvelScan::safePlan(const std::vector<FileScanSnapshot>& rows,
                                       const std::vector<FileScanRule>& allowedRules,
                                       const std::string& home) {
    std::vector<FileScanSnapshot> selected;
    for (const FileScanSnapshot& row : LinuxQuickClean::eligible(rows)) {
        selected.push_back(row.selecting(true));
    }
    return LinuxCleanup::plan(selected, allowedRules, home, {});
}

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
