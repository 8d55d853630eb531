#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "core/FileScanSnapshot.hpp"
#include "desktop/main/CleanupCheckCount.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/commands/CommandSystem.hpp"
#include "linux/run/LinuxCleanRun.hpp"
#include "linux/scan/LinuxRunningApps.hpp"
#include "linux/session/LinuxDashboardSession.hpp"
#include "platform/Environment.hpp"
#include "platform/rt/Task.hpp"

namespace quorvel {

// What the cleanup reaches outside the files it plans: the tool commands, the
// running applications and the usage report. Each blocks, and runs off the
// main thread.
struct CleanupServices {
    std::function<std::vector<FileScanSnapshot>(const LinuxCommandCatalog::Selection&)> commandRows;
    std::function<std::vector<CleanupRecord::Command>(const std::vector<FileScanSnapshot>&)>
        runCommands;
    std::function<std::vector<LinuxAppConflict>(const std::vector<FileScanSnapshot>&)> conflicts;
    std::function<bool(const LinuxAppConflict&)> requestClose;
    std::function<std::optional<std::string>(const std::string& categoryID)> blockingProcess;
    std::function<void(std::int64_t bytes)> reportPermanentlyDeleted;
    // The leftover app-data plan of a product (blocking); empty:
    // LinuxCleanup::appDataPlan.
    std::function<LinuxCleanupPlan(const std::string& productID, const std::string& home,
                                   const Environment& environment)>
        appDataPlan;
    // A clean-up's recheck (blocking), which a default-made value holds too.
    std::function<LinuxDashboardSession::Rechecked(const LinuxDashboardSession::RecheckRequest&,
                                                   const LinuxDashboardSession::RecheckProgress&)>
        recheck = LinuxDashboardSession::recheck;

    // This machine's (LinuxCommandCatalog, LinuxRunningApps,
    // LinuxStatsReporter).
    static CleanupServices live();
};

// What the cleanup asks of its window on the main thread: to run the work a
// transition of the model returned, its own among the window's (a scan after
// a run, an estimate after a selection), through the window's one runner
// (runEffects, ScanDashboardWork.hpp), and to render after it. Empty, as for
// a flow that is only drawn, it drops both.
struct CleanupWindow {
    std::function<void(ScanDashboardEffects effects)> settle;
};

// The main window's cleanup: the tasks that run the work its model's
// transitions return (the preparation with the running applications that
// hold selected data, a close request, the recheck, the run: one
// LinuxCleanRun off the main thread, its progress shown as it goes) and
// answer with the model's events, and the sheet actions, each one
// transition. Every member runs on the main thread; the work that reads the
// disk, runs a tool or waits for a process runs off it. Tasks hold the model
// alive and always run to their end; a run is a lasting job
// (rt::ProcessJobs) that the program waits for.
class CleanupFlow {
public:
    CleanupFlow(std::shared_ptr<ScanDashboardModel> model, CleanupServices services,
                CleanupWindow window);

    ScanDashboardModel& model() const { return *shared_->model; }
    const CleanupServices& services() const { return shared_->services; }
    // Hands the work of a transition to the window, which runs it and
    // renders.
    void settle(ScanDashboardEffects effects) const { settle(shared_, std::move(effects)); }
    // The same for a transition that may have changed nothing.
    void settle(std::optional<ScanDashboardEffects> effects) const {
        if (effects) {
            settle(std::move(*effects));
        }
    }

    // The runner's cases of the clean-up's and the app-data removal's
    // effects: each starts its task, whose answer comes back as the model's
    // event; writes a setting.
    void run(scan_effect::PrepareClean effect) const;
    void run(scan_effect::CloseApp effect) const;
    void run(scan_effect::Recheck effect) const;
    void run(scan_effect::RunClean effect) const;
    void run(scan_effect::PlanAppData effect) const;
    void run(scan_effect::CheckAppData effect) const;
    void run(scan_effect::WriteSetting effect) const;

    // The sheets' and the header's actions: each settles the model's
    // transition of its name, which says what it does.
    void cleanSelected() { settle(model().cleanSelected()); }
    void skipApp() { settle(model().skipApp()); }
    void askAppToClose() { settle(model().askAppToClose()); }
    void cancelPendingClean() { settle(model().cancelPendingClean()); }
    void stopAfterCurrentItem() { settle(model().stopAfterCurrentItem()); }
    void confirmReview() { settle(model().confirmReview()); }
    void cancelReview() { settle(model().cancelReview()); }
    void confirmSelectionWarning() { settle(model().confirmSelectionWarning()); }
    void cancelSelectionWarning() { settle(model().cancelSelectionWarning()); }
    void closeResult() { settle(model().closeResult()); }
    // The user closed a sheet: the same as its cancel.
    void appConflictDismissed() { cancelPendingClean(); }
    void reviewDismissed() { cancelReview(); }
    void selectionWarningDismissed() { cancelSelectionWarning(); }
    // Closes the result, then opens the cleaning history window.
    void showHistory(const std::function<void()>& openHistory);

    // The least time between two progress updates of a run.
    static constexpr std::chrono::milliseconds kProgressInterval{250};

private:
    struct Shared {
        std::shared_ptr<ScanDashboardModel> model;
        CleanupServices services;
        CleanupWindow window;
    };
    using Rechecked = LinuxDashboardSession::Rechecked;

    using Clock = std::chrono::steady_clock;

    explicit CleanupFlow(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    static void settle(const std::shared_ptr<Shared>& shared, ScanDashboardEffects effects) {
        if (shared->window.settle) {
            shared->window.settle(std::move(effects));
        }
    }
    static void settle(const std::shared_ptr<Shared>& shared,
                       std::optional<ScanDashboardEffects> effects) {
        if (effects) {
            settle(shared, std::move(*effects));
        }
    }

    // The run's commands and its progress, posted to the main thread.
    static LinuxCleanRun::Steps runSteps(const std::shared_ptr<Shared>& shared,
                                         std::int64_t preparation);
    // A stage's reports into the count, each followed by show.
    static std::function<void(std::size_t done, std::size_t total)> counting(
        std::shared_ptr<CleanupCheckCount> checks, CleanupCheckCount::Stage stage,
        std::function<void()> show);
    // Posts the count to the main thread as the preparation's with that number.
    static std::function<void()> showChecks(const std::shared_ptr<Shared>& shared,
                                            std::shared_ptr<CleanupCheckCount> checks,
                                            std::int64_t preparation);

    static rt::Task<void> preparing(std::shared_ptr<Shared> shared,
                                    scan_effect::PrepareClean prepare);
    static rt::Task<void> closing(std::shared_ptr<Shared> shared, std::int64_t number,
                                  LinuxAppConflict conflict);
    static rt::Task<void> rechecking(std::shared_ptr<Shared> shared, scan_effect::Recheck recheck);
    static rt::Task<void> running(std::shared_ptr<Shared> shared, scan_effect::RunClean run);
    static rt::Task<void> planningAppData(std::shared_ptr<Shared> shared,
                                          scan_effect::PlanAppData plan);
    static rt::Task<void> checkingAppData(std::shared_ptr<Shared> shared,
                                          scan_effect::CheckAppData check);
    void log(const std::string& line) const;

    std::shared_ptr<Shared> shared_;
};

}  // namespace quorvel
