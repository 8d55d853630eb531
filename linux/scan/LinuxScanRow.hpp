#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "linux/scan/LinuxScanCache.hpp"

namespace quorvel {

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

}  // namespace quorvel
