#pragma once

#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel {

// The fixed band above the page: what is selected and how large it is, what
// the scan is doing, "Unselect All", the rescan, history and settings
// toolbar, and the clean button.
struct ScanDashboardHeader {
    static ui::Node dashboardHeader(const ScanDashboardModel& model,
                                    const ScanDashboardActions& actions);
    // The launch has answered, nothing runs, the rows are fresh, and bytes or
    // a local model are selected.
    static bool cleanEnabled(const ScanDashboardModel& model);
};

}  // namespace quorvel
