#pragma once

#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel {

// The main window's page: the header, the scrolling banners and result
// sections, a divider and the footer, in the window's size limits, background
// and dark scheme. The window adds its hooks and sheets to this node.
struct ScanDashboardPage {
    static ui::Node page(const ScanDashboardModel& model, const ScanDashboardActions& actions);
    // The scrolling part alone: banners, opportunities, the tool cards in
    // toolNames order, the project card, then "Custom Folders".
    static ui::Node sections(const ScanDashboardModel& model, const ScanDashboardActions& actions);
};

}  // namespace quorvel
