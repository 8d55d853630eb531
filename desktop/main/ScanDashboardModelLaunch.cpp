/*
 * Launch steps and sheet changes are written straight into state_, and the returned effects are
 * what the caller still has to run. appeared hands out the Launch effect once, applySavedLaunch
 * puts the saved rows on screen, and launchAligned marks the launch as done. The sheet methods
 * only change state.
 */
#include "desktop/main/ScanDashboardModel.hpp"

#include <utility>

#include "desktop/main/ScanDashboardModelParts.hpp"

namespace quorvel {

// The launch and the page's own sheets.

using namespace model_parts;

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appeared() {
    // nullopt rather than an empty list: a second appearance changed nothing and must not launch
    // again.
    if (state_.scan.started) {
        return std::nullopt;
    }
    state_.scan.started = true;
    return Effects{scan_effect::Launch{}};
}

ScanDashboardModel::Effects ScanDashboardModel::applySavedLaunch(
    std::optional<DownloadSpeedSample> speed, PreparedScan cached) {
    state_.downloadSpeed = std::move(speed);
    applyCachedScan(std::move(cached));
    return {};
}

ScanDashboardModel::Effects ScanDashboardModel::updateOffered(std::string version,
                                                              std::optional<Url> notes) {
    state_.availableUpdateVersion = std::move(version);
    state_.availableUpdateURL = std::move(notes);
    return {};
}

ScanDashboardModel::Effects ScanDashboardModel::launchAligned(bool panel, bool panelUpdate,
                                                              const std::string& message) {
    state_.panelNeedsNewSession = panel;
    state_.panelUpdateNeedsNewSession = panelUpdate;
    // An empty message leaves an earlier cleanupMessage in place.
    if (!message.empty()) {
        state_.cleanupMessage = message;
    }
    state_.scan.launched = true;
    return {};
}

ScanDashboardModel::Effects ScanDashboardModel::showProjectInfo(std::string projectRoot) {
    state_.projectInfoID = std::move(projectRoot);
    state_.showingProjectInfo = true;
    return {};
}

ScanDashboardModel::Effects ScanDashboardModel::closeProjectInfo() {
    // projectInfoID stays set here; projectInfoGone clears it separately.
    state_.showingProjectInfo = false;
    return {};
}

ScanDashboardModel::Effects ScanDashboardModel::projectInfoGone() {
    state_.projectInfoID.clear();
    return {};
}

}  // namespace quorvel
