#pragma once

#include <cstdint>

#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel {

// The card of the rebuildable folders inside the user's projects, grouped by
// project: how the space splits between build output and dependencies, what
// a dependency would cost to download again and how long a build took.
struct ProjectCards {
    // The whole card, in its frame.
    static ui::Node projectArtifactsCard(const ScanDashboardModel& model,
                                         const ScanDashboardActions& actions);
    // One project: its line and, when open, its folder lines.
    static ui::Node projectGroup(const ScanDashboardModel& model,
                                 const ScanDashboardModel::ArtifactGroup& group,
                                 std::int64_t maxBytes, const ScanDashboardActions& actions);
    // A bar 88 × 5 whose fill is bytes against maxBytes, never narrower than 4.
    static ui::Node sizeBar(std::int64_t bytes, std::int64_t maxBytes, const ui::Colour& tint);

    // The widths of the share bar's build and dependency parts, out of 280.
    struct ShareWidths {
        double build = 0, dependencies = 0;
    };
    static ShareWidths shareWidths(std::int64_t buildBytes, std::int64_t dependencyBytes);
    static double sizeBarFill(std::int64_t bytes, std::int64_t maxBytes);
};

}  // namespace quorvel
