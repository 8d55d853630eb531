#pragma once

#include <string>

#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"
#include "linux/scan/LinuxRunningApps.hpp"

namespace quorvel {

// One running application that holds selected data, with its processes:
// ask it to close, skip its caches, or cancel the cleanup. A general
// interpreter (python3, node…) is never asked to close: only skipping its
// caches is offered.
struct RunningAppSheet {
    static ui::Node body(const ScanDashboardModel& model, CleanupFlow flow);

    static constexpr const char* kCloseWarning =
        "Closing this app may discard unsaved work. Quorvel only requests a normal shutdown and "
        "will skip its caches if it stays open. Other selected categories can still be cleaned.";
    static std::string interpreterNote(const LinuxAppConflict& conflict);
};

}  // namespace quorvel
