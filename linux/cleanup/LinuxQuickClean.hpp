#pragma once

#include <vector>

#include "core/FileScanSnapshot.hpp"

namespace quorvel {

// What Quick Clean may clean: only caches the catalog grades safe.
struct LinuxQuickClean {
    // The rows, in order and unchanged, that are actionable, hold more than 0
    // bytes, grade safe and are not command rows. The rows' own selection
    // plays no part.
    static std::vector<FileScanSnapshot> eligible(const std::vector<FileScanSnapshot>& snapshots);
};

}  // namespace quorvel
