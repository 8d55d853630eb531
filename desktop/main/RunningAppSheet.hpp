#pragma once

#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel {

// One running application that holds selected data: ask it to close, skip
// its caches, or cancel the cleanup.
struct RunningAppSheet {
    static ui::Node body(const ScanDashboardModel& model, CleanupFlow flow);
};

}  // namespace quorvel
