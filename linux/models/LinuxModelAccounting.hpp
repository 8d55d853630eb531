#pragma once

#include <optional>
#include <vector>

#include "core/FileScanSnapshot.hpp"
#include "core/LocalModelInventory.hpp"
#include "linux/models/LinuxScanTotals.hpp"

namespace quorvel {

struct LinuxModelAccounting {
    // Totals of the rows. With the inventory the model rows ("model." ids)
    // count through their blobs by CategoryTotals' rule for shared content:
    // each blob once at the largest size a model gives it, cleanable when
    // every model row using it is actionable, selected when every one is also
    // selected, informational otherwise. Without it they count like any other
    // row. Models of the inventory without a row count nothing. Pure.
    static LinuxScanTotals totals(const std::vector<FileScanSnapshot>& snapshots,
                                  const std::optional<LocalModelInventory>& inventory);
};

}  // namespace quorvel
