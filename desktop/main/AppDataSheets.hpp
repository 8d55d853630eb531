#pragma once

#include <string>

#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"
#include "linux/cleanup/LinuxAppDataProduct.hpp"

namespace quorvel {

// The two sheets of the leftover app-data removal (AppDataLeftovers): the
// product picker, and the review of the exact folders with the typed phrase.
struct AppDataSheets {
    // "<tool> · <name>", or the name alone when both are the same.
    static std::string productLabel(const LinuxAppDataProduct& product);

    static ui::Node picker(const ScanDashboardModel& model, CleanupFlow flow);
    static ui::Node review(const ScanDashboardModel& model, CleanupFlow flow);
};

}  // namespace quorvel
