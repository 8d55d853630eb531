/*
 * Adds up the planned sizes through addBytes, starting at 0, which an empty plan returns.
 */
#include "linux/cleanup/LinuxCleanupPlan.hpp"

#include "core/ByteCount.hpp"

namespace quorvel {

std::int64_t LinuxCleanupPlan::estimatedBytes() const {
    std::int64_t total = 0;
    for (const auto& entry : entries) {
        total = addBytes(total, entry.sizeBytes);
    }
    return total;
}

}  // namespace quorvel
