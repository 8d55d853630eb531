#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/main/ScanDashboardTesting.hpp"

namespace quorvel {

void PrintTo(const ScanDashboardScanState& scan, std::ostream* out) {
    *out << "{generation " << scan.generation << (scan.running ? ", running" : "")
         << (scan.projectsRunning ? ", projects running" : "") << (scan.stale ? ", stale" : "")
         << "}";
}

void PrintTo(const ScanDashboardEstimateState& estimate, std::ostream* out) {
    *out << "{revision " << estimate.revision << (estimate.running ? ", running" : "") << "}";
}

namespace {

using testing::kGB;
using testing::makeRow;
using testing::makeRule;
using testing::RecordingDashboard;
using Effects = ScanDashboardEffects;

// What each effect starts, by name.
std::vector<std::string> names(const Effects& effects) {
    std::vector<std::string> out;
    for (const ScanDashboardEffect& effect : effects) {
        out.push_back(std::visit(
            [](const auto& e) -> std::string {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, scan_effect::RunScan>) {
                    return "scan " + std::to_string(e.run.generation);
                } else if constexpr (std::is_same_v<E, scan_effect::RunEstimate>) {
                    return "estimate " + std::to_string(e.request.revision);
                } else if constexpr (std::is_same_v<E, scan_effect::SaveScanCache>) {
                    return "save " + std::to_string(e.rows.size()) + " rows";
                } else if constexpr (std::is_same_v<E, scan_effect::Notify>) {
                    return "notify";
                } else if constexpr (std::is_same_v<E, scan_effect::ReloadFooter>) {
                    return "footer";
                } else {
                    return "walk";
                }
            },
            effect));
    }
    return out;
}

// A model whose last scan (generation 1) finished, with one safe 6 GB row
// and notifications on.
void finishedScan(ScanDashboardModel& model) {
    model.snapshots = {makeRow("node.npm", "Node.js", 6 * kGB, true)};
    model.scanRules = std::vector<FileScanRule>{makeRule("node.npm", "Node.js")};
    model.scan.generation = 1;
    model.scannedHistory = LinuxDashboardSession::HistoryStamp{true, 7};
    model.rescanIntervalMinutes = 15;
    model.notifyThresholdGB = 5;
}

// The state the model is in, what happens to it, and the state and the work
// that follow; no effects at all where the event is dropped.
TEST(ScanDashboardTransitionsTest, EachEventLeavesItsStateAndStartsItsWork) {
    using Event = std::function<std::optional<Effects>(ScanDashboardModel&)>;
    const Event startScan = [](ScanDashboardModel& m) { return m.startScan(); };
    const Event historyMoved = [](ScanDashboardModel& m) {
        return m.historyChanged(LinuxDashboardSession::HistoryStamp{true, 8});
    };
    const Event refresh = [](ScanDashboardModel& m) { return m.refreshCleaningEstimates(); };
    auto estimateOf = [](std::int64_t revision) -> Event {
        return [revision](ScanDashboardModel& m) {
            return m.applyCleaningEstimates({revision, 6 * kGB, 6 * kGB, {}, 0});
        };
    };
    auto finishOf = [](std::int64_t generation) -> Event {
        return [generation](ScanDashboardModel& m) {
            ScanDashboardScanRun run;
            run.generation = generation;
            run.home = m.services.home;
            run.fresh[LinuxScanBatch::catalog] = {makeRow("node.npm", "Node.js", 6 * kGB, true)};
            ScanDashboardScanOutcome outcome;
            outcome.catalogRules = {makeRule("node.npm", "Node.js")};
            return m.finishScan(run, std::move(outcome));
        };
    };
    const auto running = [](ScanDashboardModel& m) {
        finishedScan(m);
        m.scan = {2, true, true, true, true, true};
    };
    const auto cleaning = [](ScanDashboardModel& m) {
        finishedScan(m);
        m.cleanupPhase = cleanup_phase::Running{};
    };
    const auto warning = [](ScanDashboardModel& m) {
        finishedScan(m);
        m.selectionWarning = std::vector<std::string>{"node.npm"};
    };
    const auto estimating = [](ScanDashboardModel& m) {
        finishedScan(m);
        m.estimate = {2, true};
    };
    struct Case {
        const char* name;
        std::function<void(ScanDashboardModel&)> given;
        Event event;
        ScanDashboardScanState scan;
        ScanDashboardEstimateState estimate;
        std::optional<std::vector<std::string>> effects;
    };
    const Case cases[] = {
        {"a scan asked for after one finished",
         finishedScan,
         startScan,
         {2, true, true, true, false, true},
         {},
         std::vector<std::string>{"scan 2"}},
        {"a scan asked while one runs starts nothing",
         running,
         startScan,
         {2, true, true, true, true, true},
         {},
         std::vector<std::string>{}},
        {"a scan asked while a clean-up runs starts nothing",
         cleaning,
         startScan,
         {1, false, false, false, false, true},
         {},
         std::vector<std::string>{}},
        {"a scan asked under the selection warning starts nothing",
         warning,
         startScan,
         {1, false, false, false, false, true},
         {},
         std::vector<std::string>{}},
        {"a moved history reads the footer and scans",
         finishedScan,
         historyMoved,
         {2, true, true, true, false, true},
         {},
         std::vector<std::string>{"footer", "scan 2"}},
        {"a moved history during a clean-up is dropped",
         cleaning,
         historyMoved,
         {1, false, false, false, false, true},
         {},
         std::nullopt},
        {"an estimate asked for after a finished scan",
         finishedScan,
         refresh,
         {1, false, false, false, false, true},
         {1, true},
         std::vector<std::string>{"estimate 1"}},
        {"an estimate asked while a scan runs only moves the revision on",
         running,
         refresh,
         {2, true, true, true, true, true},
         {1, false},
         std::vector<std::string>{}},
        {"an estimate of an old revision is dropped",
         estimating,
         estimateOf(1),
         {1, false, false, false, false, true},
         {2, true},
         std::nullopt},
        {"the newest estimate applies and notifies",
         estimating,
         estimateOf(2),
         {1, false, false, false, false, true},
         {2, false},
         std::vector<std::string>{"notify"}},
        {"the current scan's finish saves and estimates",
         running,
         finishOf(2),
         {2, false, true, false, true, true},
         {1, true},
         std::vector<std::string>{"save 1 rows", "estimate 1"}},
        {"an older scan's finish is dropped",
         running,
         finishOf(1),
         {2, true, true, true, true, true},
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDashboard dashboard;
        ScanDashboardModel& model = dashboard.model;
        c.given(model);
        const std::optional<Effects> effects = c.event(model);
        EXPECT_EQ(model.scan, c.scan);
        EXPECT_EQ(model.estimate, c.estimate);
        ASSERT_EQ(effects.has_value(), c.effects.has_value());
        if (effects) {
            EXPECT_EQ(names(*effects), *c.effects);
        }
    }
}

}  // namespace
}  // namespace quorvel
