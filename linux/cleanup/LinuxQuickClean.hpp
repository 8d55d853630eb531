#pragma once

#include <vector>

#include "core/FileScanSnapshot.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"

namespace quorvel {

// What Quick Clean may clean: only caches the catalog grades safe.
struct LinuxQuickClean {
    // The rows, in order and unchanged, that are actionable, hold more than 0
    // bytes, grade safe and are not command rows. The rows' own selection
    // plays no part.
    static std::vector<FileScanSnapshot> eligible(const std::vector<FileScanSnapshot>& snapshots);

    // What a Quick Clean of plan runs and tells: the plan, without its lines
    // of folders left under a staging name (kUnjournalledStagingLine) when
    // it has no entry and no other line. Every plan says those again, and
    // the plan and its rows go on naming them; a Quick Clean whose only news
    // they would be records nothing and the tray shows no dialog.
    static LinuxCleanupPlan toRun(LinuxCleanupPlan plan);
};

}  // namespace quorvel
