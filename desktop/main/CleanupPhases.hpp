#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/CleanupMode.hpp"
#include "core/CleanupRecord.hpp"
#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "core/LocalModelInventory.hpp"
#include "desktop/main/CleanupCheckCount.hpp"
#include "linux/cleanup/LinuxAppDataProduct.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/models/LinuxModelCleanupPlan.hpp"
#include "linux/run/LinuxCleanRun.hpp"
#include "linux/scan/LinuxRunningApps.hpp"
#include "linux/session/LinuxDashboardSession.hpp"

namespace quorvel {

// Where the main window's clean-up stands. Each phase holds what its sheet
// shows and what its next step needs, so leaving a phase drops all of it.
namespace cleanup_phase {

// Nothing runs and no clean-up sheet is up.
struct Idle {};
// The selection is measured (or rechecked) off the main thread; no sheet.
// What is checked is counted as it goes, in one count from the click to the
// review (0 of 0: nothing to count).
struct Preparing {
    std::size_t checked = 0;
    std::size_t toCheck = 0;
    bool askingGit = false;  // all it waits on is Git's answer for projects
};
// Running applications hold selected data: the sheet asks about each in turn.
struct AppConflict {
    std::map<std::string, bool> selection{};  // the prepared selection, by rule id
    std::vector<FileScanRule> rules{};
    std::set<std::string> skipped{};  // category ids of the applications skipped so far
    std::vector<LinuxAppConflict> conflicts{};
    std::size_t index = 0;  // the conflict the sheet asks about
    std::size_t asked = 0;  // the conflicts shown before it
    bool closePending = false;
    std::string closeError{};
    // The count the recheck after the sheet goes on with.
    std::shared_ptr<CleanupCheckCount> checks{};
};
// The rechecked plan, waiting for the user's confirmation: the run it
// would start, whose skipped lines are those of the skipped applications.
struct Review {
    LinuxCleanRun::Request request{.mode = CleanupMode::permanent};
    bool hasWarning = false;
    bool hasDanger = false;
};
// A run: items done of its items (0 of 0 before its first report).
struct Running {
    std::size_t itemsDone = 0;
    std::size_t itemsTotal = 0;
    // Asked to stop after the entry it is on (the program is ending); the
    // run's entries ask stop.
    bool stopping = false;
    std::shared_ptr<std::atomic<bool>> stop{};
};
// What the run (or a recheck that found nothing) did.
struct Result {
    CleanupRecord record{};
    std::string historyError{};  // why the record could not be saved, "" when it was
};

}  // namespace cleanup_phase

using CleanupPhase =
    std::variant<cleanup_phase::Idle, cleanup_phase::Preparing, cleanup_phase::AppConflict,
                 cleanup_phase::Review, cleanup_phase::Running, cleanup_phase::Result>;

// Where the removal of one product's leftover app data stands. As with the
// clean-up, leaving a phase drops what it held: the next product starts with
// no plan and nothing typed.
namespace app_data_phase {

// What the review asks to be typed before the removal runs.
inline constexpr const char* kConfirmation = "REMOVE DATA";

// No app-data sheet is up.
struct Closed {};
// The picker lists the products.
struct Picking {};
// The product's folders are measured off the main thread; no sheet. Only the
// answer of this preparation is taken.
struct Planning {
    LinuxAppDataProduct product{};
    std::int64_t number = 0;
};
// The product's plan, waiting for the typed phrase. running is the program
// of the product that the last look found (with the plan, and at each
// confirmation), which the sheet shows; number is the preparation's.
struct Reviewing {
    LinuxAppDataProduct product{};
    LinuxCleanupPlan plan{};
    std::string typed{};
    std::optional<std::string> running{};
    std::int64_t number = 0;
};

}  // namespace app_data_phase

using AppDataPhase = std::variant<app_data_phase::Closed, app_data_phase::Picking,
                                  app_data_phase::Planning, app_data_phase::Reviewing>;

// What a clean-up's preparation measured off the main thread, with the
// selection and the count it was started with.
struct CleanupPreparation {
    std::map<std::string, bool> selection;
    std::shared_ptr<CleanupCheckCount> checks;
    std::vector<FileScanRule> rules;
    std::vector<FileScanSnapshot> fresh;
    LocalModelInventory inventory;
    std::vector<LinuxAppConflict> conflicts;
};

// The pure pieces between the clean-up's phases, which its model moves
// through and its sheets read.
struct CleanupSteps {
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
        CleanupMode mode = CleanupMode::trash;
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
    // The "failures=" figure of the completion log line.
    static std::size_t failureCount(const Summary& summary) {
        return summary.failures.size() + summary.commandErrors.size();
    }

    static constexpr const char* kNothingCleanable =
        "Nothing selected was safely cleanable after rechecking the disk.";
    static constexpr const char* kAppDidNotClose =
        "The app did not close. Save your work and close it yourself, or skip its caches.";
};

// What a clean-up's run did, gathered off the main thread.
struct CleanupRan {
    CleanupRecord record;
    CleanupSteps::Summary summary;
    LinuxDashboardSession::FooterFigures footer;
};

}  // namespace quorvel
