#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/FileScanSnapshot.hpp"
#include "linux/scan/LinuxScanCache.hpp"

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

// One row the window shows: measured by the scan that runs now, or read back
// from the cache. Only a fresh row hands out a FileScanSnapshot.
class LinuxScanRow {
public:
    // Implicit, so that fresh and cached rows fill one list.
    LinuxScanRow(FileScanSnapshot fresh) : row_(std::move(fresh)) {}
    LinuxScanRow(LinuxCachedSnapshot cached) : row_(std::move(cached)) {}

    const FileScanRule& rule() const;
    const std::vector<std::string>& paths() const;
    std::int64_t sizeBytes() const;
    bool isSelected() const;
    const std::string& id() const { return rule().id; }

    bool isCached() const { return std::holds_alternative<LinuxCachedSnapshot>(row_); }
    // A copy of other, fresh or cached as other is (FileScanSnapshot::isCopyOf).
    bool isCopyOf(const LinuxScanRow& other) const;
    // The measured snapshot; nothing for a row read from the cache.
    const FileScanSnapshot* fresh() const { return std::get_if<FileScanSnapshot>(&row_); }

private:
    std::variant<FileScanSnapshot, LinuxCachedSnapshot> row_;
};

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
