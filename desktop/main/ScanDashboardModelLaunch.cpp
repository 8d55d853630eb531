#include "desktop/main/ScanDashboardModel.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/ByteCount.hpp"
#include "core/CategoryTotals.hpp"
#include "core/FileScanEngine.hpp"
#include "desktop/main/ScanDashboardModelParts.hpp"
#include "linux/automation/LinuxBackgroundScan.hpp"
#include "linux/base/LinuxThreadTrace.hpp"
#include "linux/commands/ContainerImageRows.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "linux/models/LinuxModelAccounting.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quorvel {

// The launch and the page's own sheets.

using namespace model_parts;

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appeared() {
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
    state_.showingProjectInfo = false;
    return {};
}

ScanDashboardModel::Effects ScanDashboardModel::projectInfoGone() {
    state_.projectInfoID.clear();
    return {};
}

}  // namespace quorvel
