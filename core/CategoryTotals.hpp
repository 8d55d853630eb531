#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// One row to total. A row that references blobs contributes only through them
// (its own sizeBytes and isUninstallOnly are then unused).
struct CategorySizeSnapshot {
    std::optional<std::int64_t> sizeBytes;  // absent: not measured
    bool isSelected = false;
    bool isActionable = true;
    bool isUninstallOnly = false;  // bytes go away only by uninstalling something
    std::map<std::string, std::int64_t> referencedBlobs;  // shared content: key -> bytes
};

// Byte roll-up of rows in which content shared by several rows counts once.
// Absent and negative sizes count 0.
struct CategoryTotals {
    std::int64_t totalBytes = 0;
    std::int64_t cleanableBytes = 0;
    std::int64_t informationalBytes = 0;
    std::int64_t uninstallBytes = 0;
    std::int64_t selectedBytes = 0;

    // A shared blob is cleanable only when every row referencing it is
    // actionable, selected only when every one is also selected; otherwise it
    // is informational (and still part of the total). Its size is the largest
    // any row gives it (negative counts 0).
    static CategoryTotals calculate(const std::vector<CategorySizeSnapshot>& categories);

    friend bool operator==(const CategoryTotals&, const CategoryTotals&) = default;
};

}  // namespace quorvel
