#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileScanSnapshot.hpp"
#include "linux/scan/LinuxScanRow.hpp"

namespace quorvel {

// The four parts in which a scan's rows are published, in this order.
enum class LinuxScanBatch {
    catalog,    // the static catalog and the local AI model rows
    commands,   // tool-command rows and their status rows
    inventory,  // custom folders, version-manager installs, IDE and SDK leftovers
    projects,   // project-artifact rows
};

// "catalog", "commands", "inventory", "projects".
std::string_view rawValue(LinuxScanBatch batch);
std::optional<LinuxScanBatch> linuxScanBatch(std::string_view rawValue);
inline constexpr std::array<LinuxScanBatch, 4> kAllLinuxScanBatches = {
    LinuxScanBatch::catalog, LinuxScanBatch::commands, LinuxScanBatch::inventory,
    LinuxScanBatch::projects};

struct LinuxScanProgress {
    // The batch a row belongs to, from its rule id and tool; the first match of
    // the project, custom-folder, version-manager, IDE/SDK and command tests
    // decides, anything else is catalog.
    static LinuxScanBatch batch(std::string_view id, std::string_view tool);

    // The rows to show once the batches in completed have their fresh rows:
    // every fresh row in its order, then the baseline rows that the fresh rows
    // do not replace and whose batch is still running.
    static std::vector<LinuxScanRow> merge(const std::vector<LinuxScanRow>& baseline,
                                           const std::set<LinuxScanBatch>& completed,
                                           const std::vector<FileScanSnapshot>& fresh);
};

}  // namespace quorvel
