#pragma once

#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel {

// The rebuildable folders of the project named by projectInfoID at a glance;
// it only informs. A project that no longer has rows shows an empty form.
struct ProjectInfoSheet {
    static ui::Node projectInfoSheet(const ScanDashboardModel& model,
                                     const ScanDashboardActions& actions);
};

}  // namespace quorvel
