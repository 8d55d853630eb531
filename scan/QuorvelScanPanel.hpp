#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/FileScanSnapshot.hpp"
#include "core/LocalModelInventory.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/models/LinuxScanTotals.hpp"
#include "platform/Dates.hpp"
#include "platform/Environment.hpp"

// The tray's modes of the scanner: the panel snapshot and Quick Clean.
namespace quorvel::QuorvelScan {

// The panel snapshot after the shared pipeline: PANEL, SAFE, QUICK,
// TRASH_MODE, TOTAL_FOUND, RECLAIMABLE, up to five CATEGORY lines, then
// HISTORY_UNAVAILABLE or TODAY, ALL_TIME and, with a record, LAST_FREED and
// LAST_AT. "Today" is the local calendar day of now.
std::vector<std::string> panelSnapshotLines(const std::vector<FileScanSnapshot>& results,
                                            const LinuxScanTotals& totals,
                                            const std::optional<LocalModelInventory>& inventory,
                                            const std::string& home, const Environment& environment,
                                            Date now);
void printPanelSnapshot(const std::vector<FileScanSnapshot>& results, const LinuxScanTotals& totals,
                        const std::optional<LocalModelInventory>& inventory);

// The confirmed Quick Clean of the safe catalog caches: QUICK_RESULT, then
// one SKIP line per refused or failed item; a run refused as a whole (another
// clean-up of the home) gives its reason first.
void quickCleanSafe(CleanupMode mode);

}  // namespace quorvel::QuorvelScan
