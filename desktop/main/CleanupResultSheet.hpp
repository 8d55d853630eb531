#pragma once

#include <functional>

#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel {

// What the last cleanup did: the summary, the handled items by category, every
// tool command, every failed item and skip line, and the way to the history.
struct CleanupResultSheet {
    // openHistory opens the cleaning history window ("history").
    static ui::Node body(const ScanDashboardModel& model, CleanupFlow flow,
                         std::function<void()> openHistory);
};

}  // namespace quorvel
