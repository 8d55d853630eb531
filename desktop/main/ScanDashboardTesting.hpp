#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "desktop/main/ScanDashboardModel.hpp"

// Small builders shared by the main window model's tests.
namespace quorvel::testing {

inline constexpr std::int64_t kGB = 1'000'000'000;

// A rule of the given tool; default-selected rules grade safe, the others
// caution (unless their id is graded on its own).
inline FileScanRule makeRule(const std::string& id, const std::string& tool,
                             bool defaultSelected = true, bool actionable = true,
                             std::vector<std::string> patterns = {}) {
    if (patterns.empty()) {
        patterns = {"~/." + id};
    }
    return FileScanRule(id, tool, id + " name", id + " summary", std::move(patterns),
                        defaultSelected, actionable);
}

inline FileScanSnapshot makeRow(const std::string& id, const std::string& tool, std::int64_t bytes,
                                bool selected, bool defaultSelected = true,
                                bool actionable = true) {
    return FileScanSnapshot(makeRule(id, tool, defaultSelected, actionable), {}, bytes, selected);
}

// A model with no outside effects but a recorded log and counted hooks.
struct RecordingDashboard {
    std::vector<std::string> logLines;
    std::vector<ScanDashboardScanRun> scans;
    std::vector<ScanDashboardEstimateRequest> estimates;
    std::vector<ScanDashboardStorageNotification> notifications;
    int disclosureCalls = 0;
    Date clock{800'000'000};
    ScanDashboardModel model{ScanDashboardServices{}};

    RecordingDashboard() {
        model.services.home = "/home/test";
        model.launched = true;  // as once the launch has answered
        model.services.now = [this] { return clock; };
        model.services.log = [this](const std::string& line) { logLines.push_back(line); };
        model.hooks.scheduleDisclosureNames = [this] { ++disclosureCalls; };
        model.hooks.runScan = [this](ScanDashboardScanRun run) { scans.push_back(std::move(run)); };
        model.hooks.runEstimate = [this](ScanDashboardEstimateRequest request) {
            estimates.push_back(std::move(request));
        };
        model.hooks.notifySafeStorage = [this](ScanDashboardStorageNotification notification) {
            notifications.push_back(std::move(notification));
        };
    }
    RecordingDashboard(const RecordingDashboard&) = delete;
    RecordingDashboard& operator=(const RecordingDashboard&) = delete;

    void show(const std::vector<FileScanSnapshot>& rows) {
        model.snapshots.assign(rows.begin(), rows.end());
    }
};

}  // namespace quorvel::testing
