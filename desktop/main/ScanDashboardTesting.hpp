#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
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

// A model with no outside effects but a recorded log, and what its
// transitions started, kept by kind (record).
struct RecordingDashboard {
    std::vector<std::string> logLines;
    std::vector<ScanDashboardScanRun> scans;
    std::vector<LinuxDashboardSession::EstimateRequest> estimates;
    std::vector<LinuxDashboardSession::StorageNotification> notifications;
    std::vector<scan_effect::SaveScanCache> saves;
    std::vector<std::string> timings;  // the labels
    int footers = 0;
    int disclosureCalls = 0;
    Date clock{800'000'000};
    ScanDashboardModel model{ScanDashboardServices{}};

    RecordingDashboard() {
        model.services.home = "/home/test";
        model.stateForTesting().scan.launched = true;  // as once the launch has answered
        model.services.now = [this] { return clock; };
        model.services.log = [this](const std::string& line) { logLines.push_back(line); };
    }

    // Keeps each effect as the window would start it.
    void record(ScanDashboardEffects effects) {
        for (ScanDashboardEffect& effect : effects) {
            if (auto* scan = std::get_if<scan_effect::RunScan>(&effect)) {
                scans.push_back(std::move(scan->run));
            } else if (auto* estimate = std::get_if<scan_effect::RunEstimate>(&effect)) {
                estimates.push_back(std::move(estimate->request));
            } else if (auto* notify = std::get_if<scan_effect::Notify>(&effect)) {
                notifications.push_back(std::move(notify->notification));
            } else if (auto* save = std::get_if<scan_effect::SaveScanCache>(&effect)) {
                saves.push_back(std::move(*save));
            } else if (std::holds_alternative<scan_effect::ReloadFooter>(effect)) {
                ++footers;
            } else if (auto* log = std::get_if<scan_effect::Log>(&effect)) {
                logLines.push_back(std::move(log->line));
            } else if (auto* timing = std::get_if<scan_effect::Timing>(&effect)) {
                timings.push_back(std::move(timing->label));
            } else {
                ++disclosureCalls;
            }
        }
    }
    // The same for a transition that may drop its input; whether it applied.
    bool record(std::optional<ScanDashboardEffects> effects) {
        if (!effects) {
            return false;
        }
        record(std::move(*effects));
        return true;
    }
    RecordingDashboard(const RecordingDashboard&) = delete;
    RecordingDashboard& operator=(const RecordingDashboard&) = delete;

    void show(const std::vector<FileScanSnapshot>& rows) {
        model.stateForTesting().snapshots.assign(rows.begin(), rows.end());
    }
};

}  // namespace quorvel::testing
