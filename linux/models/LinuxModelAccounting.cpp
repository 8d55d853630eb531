#include "linux/models/LinuxModelAccounting.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "core/ByteCount.hpp"
#include "core/FileScanEngine.hpp"
#include "linux/models/LinuxLocalModels.hpp"

namespace quorvel {

namespace {

struct Accum {
    std::int64_t bytes = 0;
    int owners = 0;
    int actionable = 0;
    int selected = 0;
};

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
    for (const auto& row : modelRows) {
        if (auto id = LinuxLocalModels::modelID(row.id())) {
            rowOf.emplace(*id, &row);
        }
    }
    std::map<std::string, Accum> blobs;
    for (const auto& model : inventory->models) {
        auto found = rowOf.find(model.id);
        if (found == rowOf.end()) {
            continue;
        }
        bool actionable = found->second->rule().isActionable;
        bool selected = actionable && found->second->isSelected();
        for (const auto& [key, count] : model.referencedBlobs) {
            Accum& blob = blobs[key];
            blob.bytes = std::max({blob.bytes, count, std::int64_t{0}});
            blob.owners += 1;
            blob.actionable += actionable ? 1 : 0;
            blob.selected += selected ? 1 : 0;
        }
    }
    for (const auto& [key, blob] : blobs) {
        sums.totalBytes = addBytes(sums.totalBytes, blob.bytes);
        if (blob.owners > 0 && blob.actionable == blob.owners) {
            sums.cleanableBytes = addBytes(sums.cleanableBytes, blob.bytes);
            if (blob.selected == blob.owners) {
                sums.selectedBytes = addBytes(sums.selectedBytes, blob.bytes);
            }
        } else {
            sums.informationalBytes = addBytes(sums.informationalBytes, blob.bytes);
        }
    }
    return sums;
}

}  // namespace quorvel
