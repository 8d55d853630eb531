#pragma once

#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel {

// The fixed line below the page: bytes saved so far, free disk space, and the
// last cleanup with a way to its record.
struct ScanDashboardFooter {
    static ui::Node dashboardFooter(const ScanDashboardModel& model,
                                    const ScanDashboardActions& actions);
};

}  // namespace quorvel
