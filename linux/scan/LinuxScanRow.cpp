/*
 * Gives fresh and cached rows one set of accessors by forwarding each call to the variant's
 * current alternative.
 */
#include "linux/scan/LinuxScanRow.hpp"

namespace quorvel {

const FileScanRule& LinuxScanRow::rule() const {
    // The explicit reference return type matters: with a deduced type the lambda would return a
    // copy and this method a dangling reference.
    return std::visit([](const auto& row) -> const FileScanRule& { return row.rule(); }, row_);
}

const std::vector<std::string>& LinuxScanRow::paths() const {
    return std::visit(
        [](const auto& row) -> const std::vector<std::string>& { return row.paths(); }, row_);
}

bool LinuxScanRow::isCopyOf(const LinuxScanRow& other) const {
    if (const FileScanSnapshot* mine = fresh()) {
        const FileScanSnapshot* theirs = other.fresh();
        return theirs != nullptr && mine->isCopyOf(*theirs);
    }
    const auto* theirs = std::get_if<LinuxCachedSnapshot>(&other.row_);
    // Reached when fresh() is null, so row_ holds the cached alternative.
    return theirs != nullptr && std::get<LinuxCachedSnapshot>(row_).isCopyOf(*theirs);
}

std::int64_t LinuxScanRow::sizeBytes() const {
    return std::visit([](const auto& row) { return row.sizeBytes(); }, row_);
}

bool LinuxScanRow::isSelected() const {
    return std::visit([](const auto& row) { return row.isSelected(); }, row_);
}

}  // namespace quorvel
