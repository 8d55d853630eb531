#pragma once

#include <cstddef>
#include <string>

#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel {

// The last stop before a manual cleanup: the mode, the risk and tool-command
// warnings, what will be removed and skipped, the totals, and Cancel or the
// confirmation that starts the run.
struct CleanupReviewSheet {
    // Paths listed at most; the rest are counted in one line.
    static constexpr std::size_t kListedPaths = 30;
    // Skip lines shown at most.
    static constexpr std::size_t kShownSkips = 4;

    static ui::Node body(const ScanDashboardModel& model, CleanupFlow flow);

    // The path broken into lines: before the first "/" once a line holds 52
    // characters, and anywhere once it holds 62.
    static std::string wrappedReviewPath(const std::string& path);
};

}  // namespace quorvel
