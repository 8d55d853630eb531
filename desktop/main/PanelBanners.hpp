#pragma once

#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel {

// The status banners at the top of the page, each shown only while its
// condition holds: the top-bar panel's new-session notes, an available
// update, the cleanup message, the empty state and the storage leaders.
struct PanelBanners {
    static ui::Node bannerStack(const ScanDashboardModel& model,
                                const ScanDashboardActions& actions);
};

}  // namespace quorvel
