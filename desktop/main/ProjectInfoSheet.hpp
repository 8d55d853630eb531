#pragma once

#include <functional>

#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel {

// The rebuildable folders of the project named by projectInfoID at a glance;
// it only informs. A project that no longer has rows shows an empty form.
struct ProjectInfoSheet {
    static ui::Node projectInfoSheet(const ScanDashboardModel& model,
                                     const ScanDashboardActions& actions);
    // Presents the sheet over page while showingProjectInfo is true; however
    // it goes, projectInfoID is emptied. settle runs the work of the model's
    // transitions and asks the window for a render.
    static void attach(ui::Node& page, ScanDashboardModel& model,
                       const ScanDashboardActions& actions,
                       std::function<void(ScanDashboardEffects)> settle);
};

}  // namespace quorvel
