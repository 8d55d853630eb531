/*
 * Adds up scan rows so that content shared between models is not counted once per model. Rows are
 * first split by the "model." prefix, and the ordinary ones go straight to the scan engine's
 * totals. With an inventory, the model rows supply only their flags, while the bytes come from
 * each model's blobs. The two partial sums are then added field by field.
 */
#include "linux/models/LinuxModelAccounting.hpp"

#include <map>
#include <string>

#include "core/ByteCount.hpp"
#include "core/CategoryTotals.hpp"
#include "core/FileScanEngine.hpp"
#include "linux/models/LinuxLocalModels.hpp"

namespace quorvel {

namespace {

// Works on its own copy of the sums, so a caller can start from an empty value.
LinuxScanTotals plus(LinuxScanTotals sums, const CategoryTotals& more) {
    sums.totalBytes = addBytes(sums.totalBytes, more.totalBytes);
    sums.selectedBytes = addBytes(sums.selectedBytes, more.selectedBytes);
    sums.cleanableBytes = addBytes(sums.cleanableBytes, more.cleanableBytes);
    sums.informationalBytes = addBytes(sums.informationalBytes, more.informationalBytes);
    return sums;
}

}  // namespace

LinuxScanTotals LinuxModelAccounting::totals(const std::vector<FileScanSnapshot>& snapshots,
                                             const std::optional<LocalModelInventory>& inventory) {
    std::vector<FileScanSnapshot> modelRows;
    std::vector<FileScanSnapshot> others;
    for (const auto& row : snapshots) {
        (row.id().rfind("model.", 0) == 0 ? modelRows : others).push_back(row);
    }
    LinuxScanTotals sums = plus({}, FileScanEngine::totals(others));
    if (!inventory) {
        return plus(sums, FileScanEngine::totals(modelRows));
    }

    // The first row of a model id stands for it.
    std::map<std::string, const FileScanSnapshot*> rowOf;
    // The map points into modelRows, which must not grow or be reordered while the map is in use.
    for (const auto& row : modelRows) {
        // A row whose id is just "model." has no model id, so it is left out here.
        if (auto id = LinuxLocalModels::modelID(row.id())) {
            rowOf.emplace(*id, &row);
        }
    }
    // Each model with a row counts through its blobs, by the totals' one rule
    // for shared content; a model without blobs counts nothing.
    std::vector<CategorySizeSnapshot> blobRows;
    for (const auto& model : inventory->models) {
        auto found = rowOf.find(model.id);
        if (found == rowOf.end() || model.referencedBlobs.empty()) {
            continue;
        }
        // The size is left empty so that the blobs alone carry the bytes; the row's own size would
        // count them again.
        blobRows.push_back({.sizeBytes = std::nullopt,
                            .isSelected = found->second->isSelected(),
                            .isActionable = found->second->rule().isActionable,
                            .isUninstallOnly = false,
                            .referencedBlobs = model.referencedBlobs});
    }
    return plus(sums, CategoryTotals::calculate(blobRows));
}

}  // namespace quorvel
