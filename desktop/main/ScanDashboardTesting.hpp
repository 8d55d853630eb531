#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/main/ScanDashboardWork.hpp"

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

// A model with no outside effects but a recorded log, and the window's work
// its transitions started, kept by kind: a window's part of the one runner
// (runEffects) that records, or what record keeps of a transition's effects.
struct RecordingDashboard : ScanDashboardWork {
    std::vector<std::string> logLines;
    std::vector<ScanDashboardScanRun> scans;
    std::vector<LinuxDashboardSession::EstimateRequest> estimates;
    std::vector<LinuxDashboardSession::StorageNotification> notifications;
    std::vector<scan_effect::SaveScanCache> saves;
    std::vector<std::string> timings;  // the labels
    int footers = 0;
    int disclosureCalls = 0;
    int launches = 0;
    Date clock{800'000'000};
    ScanDashboardModel model{ScanDashboardServices{}};

    RecordingDashboard() {
        model.services.home = "/home/test";
        model.stateForTesting().scan.launched = true;  // as once the launch has answered
        model.services.now = [this] { return clock; };
        model.services.log = [this](const std::string& line) { logLines.push_back(line); };
    }

    void run(scan_effect::RunScan scan) override { scans.push_back(std::move(scan.run)); }
    void run(scan_effect::RunEstimate estimate) override {
        estimates.push_back(std::move(estimate.request));
    }
    void run(scan_effect::SaveScanCache save) override { saves.push_back(std::move(save)); }
    void run(scan_effect::Notify notify) override {
        notifications.push_back(std::move(notify.notification));
    }
    void run(scan_effect::ReloadFooter /*footer*/) override { ++footers; }
    void run(scan_effect::NameDisclosures /*names*/) override { ++disclosureCalls; }
    void run(scan_effect::Launch /*launch*/) override { ++launches; }
    void run(scan_effect::Log log) override { logLines.push_back(std::move(log.line)); }
    void run(scan_effect::Timing timing) override { timings.push_back(std::move(timing.label)); }

    // Keeps the window's part of a transition's effects; the clean-up's are
    // read as values where a test needs them.
    void record(ScanDashboardEffects effects) {
        for (ScanDashboardEffect& effect : effects) {
            std::visit(
                [this](auto& alternative) {
                    if constexpr (requires { run(std::move(alternative)); }) {
                        run(std::move(alternative));
                    }
                },
                effect);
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

// A clean-up flow over model as the window makes one: its work goes through
// the one runner, the clean-up's run by the flow and the window's own handed
// to window; settled, when set, follows each transition's work (a render).
inline CleanupFlow runningFlow(std::shared_ptr<ScanDashboardModel> model, CleanupServices services,
                               ScanDashboardWork& window, std::function<void()> settled = {}) {
    CleanupWindow settling{[model, services, &window, settled](ScanDashboardEffects effects) {
        runEffects(runningFlow(model, services, window, settled), window, std::move(effects));
        if (settled) {
            settled();
        }
    }};
    return CleanupFlow(std::move(model), std::move(services), std::move(settling));
}

}  // namespace quorvel::testing
