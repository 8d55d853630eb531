#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "core/FileScanSnapshot.hpp"
#include "desktop/main/CleanupCheckCount.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/models/LinuxModelCleanupPlan.hpp"
#include "linux/run/LinuxCleanRun.hpp"
#include "linux/scan/LinuxRunningApps.hpp"
#include "linux/session/LinuxDashboardSession.hpp"
#include "platform/rt/Task.hpp"

namespace quorvel {

// What the cleanup reaches outside the files it plans: the tool commands, the
// running applications and the usage report. The blocking members run off
// the main thread; blockingProcess runs on it (a /proc read per call).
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

// What the cleanup asks of its window on the main thread: a render after a
// task or a sheet changed the model, and the work a transition of the model
// returned (a scan after a run, an estimate after a selection). An empty
// member drops it.
struct CleanupWindow {
    std::function<void()> changed;
    std::function<void(ScanDashboardEffects effects)> run;
};

// The main window's cleanup: preparation with the running applications that
// hold selected data, the recheck, the review-or-run decision, the run (one
// LinuxCleanRun off the main thread, its progress shown as it goes) with its
// result, and the sheet actions around them. Every member runs on the main
// thread; the work that reads the disk, runs a tool or waits for a process
// runs off it. Tasks hold the model alive and always run to their end; a run
// is a lasting job (rt::ProcessJobs) that the program waits for.
class CleanupFlow {
public:
    explicit CleanupFlow(std::shared_ptr<ScanDashboardModel> model,
                         CleanupServices services = CleanupServices::live(),
                         CleanupWindow window = {});

    ScanDashboardModel& model() const { return *shared_->model; }
    const CleanupServices& services() const { return shared_->services; }
    // Asks the window for a render.
    void changed() const { shared_->changed(); }
    // Hands the work of a transition to the window, then asks for a render.
    void settle(ScanDashboardEffects effects) const { shared_->settle(std::move(effects)); }

    // The header's clean button: starts a preparation unless the rows are
    // stale, a scan or a cleanup runs, the selection warning is open or
    // nothing is selected.
    void cleanSelected();

    // The running-application sheet; each acts only in its phase.
    void skipApp();
    void askAppToClose();
    void advanceAppConflict();
    void cancelPendingClean();
    // The user closed it: the same as cancelling.
    void appConflictDismissed();

    // Rechecks the prepared selection without the skipped categories and
    // reviews or runs it.
    void continuePendingClean();
    // Starts a run: the phase is running until its result.
    void runClean(LinuxCleanRun::Request request);
    // The program is ending: a run stops after the entry it is on (a folder
    // being removed is left for a later run to finish) and records what it
    // did, saying so meanwhile. Nothing when no run is going.
    void stopAfterCurrentItem();

    // The review sheet: confirm runs what it shows, cancel (and the user's
    // close) ends the cleanup untouched.
    void confirmReview();
    void cancelReview();
    void reviewDismissed();

    // The selection warning sheet.
    void confirmSelectionWarning();
    void cancelSelectionWarning();
    void selectionWarningDismissed();

    // The result sheet, closed also by the user; openHistory opens the
    // cleaning history window.
    void closeResult();
    void showHistory(const std::function<void()>& openHistory);

    // --- Pure pieces of the pipeline, public for tests

    // The selected categories of the conflict at index that its sheet asks
    // about: those not skipped yet and, for an application that may be asked
    // to close, not also held by one that is never closed (closing it alone
    // would clean nothing more). A conflict left with none is not shown.
    static std::vector<std::string> stillHeld(const cleanup_phase::AppConflict& phase,
                                              std::size_t index);
    // The shown conflict's place among those shown and still to show: 1 of 2.
    // Those still to show are counted as the skips of the applications never
    // asked to close (which can only be skipped) will leave them.
    static std::pair<std::size_t, std::size_t> conflictPosition(
        const cleanup_phase::AppConflict& phase);

    // "Skipped <name>: its application was left running." for each skipped
    // id in ascending order; the name is the rule name of the row with that
    // id in rows, else the id.
    static std::vector<std::string> skipLines(const std::set<std::string>& skipped,
                                              const std::vector<FileScanSnapshot>& rows);
    struct Risk {
        bool warning = false;
        bool danger = false;
    };
    static Risk selectedRisk(const std::vector<FileScanSnapshot>& rows);
    // The recheck may run at once, without the review.
    static bool runsWithoutReview(bool confirmBeforeCleaning, bool hasCompletedFirstClean,
                                  Risk risk, const LinuxCleanupPlan& plan,
                                  const std::vector<FileScanSnapshot>& commands,
                                  const LinuxModelCleanupPlan& modelPlan);
    // The status line after a run.
    struct Summary {
        LinuxCleanupMode mode = LinuxCleanupMode::trash;
        int completed = 0;
        std::int64_t bytes = 0;
        std::size_t commandRows = 0;
        int commandsSucceeded = 0;
        std::vector<std::string> failures;  // file failures, then model failures
        std::vector<std::string> commandErrors;
        std::string historyError;
        // Known to have moved nothing to the Trash: a history that was not
        // saved then needs no Trash advice.
        bool trashedNothing = false;
    };
    static std::string summaryMessage(const Summary& summary);
    // The checks a clean-up of the rows on screen is expected to need before
    // its preparation knows: every project checked, the rules measured twice,
    // the selected file rows planned and their projects checked.
    static CleanupCheckCount::Shares expectedChecks(const ScanDashboardModel& model);
    // The "failures=" figure of the completion log line.
    static std::size_t failureCount(const Summary& summary) {
        return summary.failures.size() + summary.commandErrors.size();
    }

    static constexpr const char* kNothingCleanable =
        "Nothing selected was safely cleanable after rechecking the disk.";
    static constexpr const char* kAppDidNotClose =
        "The app did not close. Save your work and close it yourself, or skip its caches.";
    // The least time between two progress updates of a run.
    static constexpr std::chrono::milliseconds kProgressInterval{250};

private:
    struct Shared {
        std::shared_ptr<ScanDashboardModel> model;
        CleanupServices services;
        CleanupWindow window;

        void changed() const {
            if (window.changed) {
                window.changed();
            }
        }
        void settle(ScanDashboardEffects effects) const {
            if (window.run) {
                window.run(std::move(effects));
            }
            changed();
        }
    };
    struct Prepared;
    using Rechecked = LinuxDashboardSession::Rechecked;
    struct Ran;

    using Clock = std::chrono::steady_clock;

    explicit CleanupFlow(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    // The run's commands and its progress, posted to the main thread.
    static LinuxCleanRun::Steps runSteps(const std::shared_ptr<Shared>& shared);
    // A stage's reports into the count, each followed by show.
    static std::function<void(std::size_t done, std::size_t total)> counting(
        std::shared_ptr<CleanupCheckCount> checks, CleanupCheckCount::Stage stage,
        std::function<void()> show);
    // Posts the count to the main thread as the current preparation's.
    static std::function<void()> showChecks(const std::shared_ptr<Shared>& shared,
                                            std::shared_ptr<CleanupCheckCount> checks);

    static rt::Task<void> preparing(std::shared_ptr<Shared> shared,
                                    std::shared_ptr<CleanupCheckCount> checks,
                                    std::map<std::string, bool> selection, std::string home,
                                    std::vector<std::string> customFolders,
                                    std::vector<std::string> projectRoots,
                                    std::vector<std::string> excluded);
    static rt::Task<void> closing(std::shared_ptr<Shared> shared, std::int64_t number,
                                  LinuxAppConflict conflict);
    static rt::Task<void> rechecking(std::shared_ptr<Shared> shared,
                                     std::shared_ptr<CleanupCheckCount> checks,
                                     std::map<std::string, bool> selection,
                                     std::vector<FileScanRule> rules,
                                     std::set<std::string> skipped);
    static rt::Task<void> running(std::shared_ptr<Shared> shared,
                                  std::shared_ptr<std::atomic<bool>> stop,
                                  LinuxCleanRun::Request request);

    // Ends the cleanup untouched when it is in Phase; true when it was.
    template <class Phase>
    bool leave();
    // The app-conflict phase while its sheet may act: a conflict is shown
    // and no close request is out.
    cleanup_phase::AppConflict* asking() const;
    // Moves the app-conflict phase on to the first conflict from its index
    // that has something to ask, narrowed to what it still holds; past the
    // last one, the recheck follows.
    void showNextConflict();
    // The recheck of a prepared selection; nothing left selected ends the
    // cleanup.
    void recheck(std::map<std::string, bool> selection, std::vector<FileScanRule> rules,
                 std::set<std::string> skipped, std::shared_ptr<CleanupCheckCount> checks);
    void log(const std::string& line) const;

    std::shared_ptr<Shared> shared_;
};

}  // namespace quorvel
