#pragma once

#include <cstdint>

#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel {

// Where the space is, above the tool cards: the tools that use the most
// storage, and the largest safe categories Quick Clean could free now.
struct StorageLeaders {
    // The "Hall of Shame" card of largestTools with proportional bars.
    static ui::Node storageLeaders(const ScanDashboardModel& model);
    // The opportunities title and card (the page supplies the outer stack).
    static ui::Node cleanupOpportunities(const ScanDashboardModel& model);
    // A leader's fill out of 150: against the first leader (at least 1),
    // never narrower than 5.
    static double leaderFill(std::int64_t total, std::int64_t leader);
};

}  // namespace quorvel
