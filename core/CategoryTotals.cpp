/*
 * Totals the rows in two passes. The first adds plain rows straight to the sums and only collects
 * blob references by key. The second adds each blob once, when all its owners are known, because a
 * single owner that is not actionable turns the whole blob informational. Sums go through addBytes
 * and so stop at the int64 limit.
 */
#include "core/CategoryTotals.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/ByteCount.hpp"

namespace quorvel {

namespace {
// The counts are of rows, and selectedOwners <= actionableOwners <= owners holds, since a
// selection is counted only on an actionable row.
struct BlobAccum {
    std::int64_t bytes = 0;
    int owners = 0;
    int actionableOwners = 0;
    int selectedOwners = 0;
};
}  // namespace

CategoryTotals CategoryTotals::calculate(const std::vector<CategorySizeSnapshot>& categories) {
    CategoryTotals t;
    std::unordered_map<std::string, BlobAccum> blobs;
    for (const auto& row : categories) {
        if (!row.referencedBlobs.empty()) {
            for (const auto& [key, bytes] : row.referencedBlobs) {
                BlobAccum& blob = blobs[key];
                // Rows naming one blob with two sizes: the larger stands,
                // whatever their order.
                blob.bytes = std::max({blob.bytes, bytes, std::int64_t{0}});
                blob.owners += 1;
                if (row.isActionable) {
                    blob.actionableOwners += 1;
                    if (row.isSelected) {
                        blob.selectedOwners += 1;
                    }
                }
            }
            continue;
        }
        std::int64_t size = row.sizeBytes && *row.sizeBytes > 0 ? *row.sizeBytes : 0;
        // Unlike an informational blob, an informational row stays out of totalBytes: a row of 30
        // adds 30 here and nothing to the total.
        if (!row.isActionable) {
            t.informationalBytes = addBytes(t.informationalBytes, size);
            continue;
        }
        t.totalBytes = addBytes(t.totalBytes, size);
        if (row.isUninstallOnly) {
            t.uninstallBytes = addBytes(t.uninstallBytes, size);
        } else {
            t.cleanableBytes = addBytes(t.cleanableBytes, size);
        }
        if (row.isSelected) {
            t.selectedBytes = addBytes(t.selectedBytes, size);
        }
    }
    for (const auto& [key, blob] : blobs) {
        t.totalBytes = addBytes(t.totalBytes, blob.bytes);
        if (blob.owners > 0 && blob.actionableOwners == blob.owners) {
            t.cleanableBytes = addBytes(t.cleanableBytes, blob.bytes);
            // Checked only for cleanable blobs, so one selected row of two sharing 50 bytes adds
            // 50 to cleanable and 0 to selected.
            if (blob.selectedOwners == blob.owners) {
                t.selectedBytes = addBytes(t.selectedBytes, blob.bytes);
            }
        } else {
            t.informationalBytes = addBytes(t.informationalBytes, blob.bytes);
        }
    }
    return t;
}

}  // namespace quorvel
