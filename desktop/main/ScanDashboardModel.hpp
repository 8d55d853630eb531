#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/CleanupMode.hpp"
#include "core/CleanupRecordSummary.hpp"
#include "core/DownloadSpeedSample.hpp"
#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "core/LocalModelInventory.hpp"
#include "core/SettingsKeys.hpp"
#include "desktop/main/CleanupCheckCount.hpp"
#include "desktop/main/CleanupPhases.hpp"
#include "desktop/main/ScanDashboardServices.hpp"
#include "desktop/main/ShownRows.hpp"
#include "linux/cleanup/LinuxAppDataProduct.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/models/LinuxScanTotals.hpp"
#include "linux/run/LinuxCleanRun.hpp"
#include "linux/scan/LinuxDashboardTexts.hpp"
#include "linux/scan/LinuxRunningApps.hpp"
#include "linux/scan/LinuxScanCache.hpp"
#include "linux/scan/LinuxScanProgress.hpp"
#include "linux/scan/LinuxScanRow.hpp"
#include "linux/session/LinuxDashboardSession.hpp"
#include "platform/Dates.hpp"
#include "platform/SettingKey.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/Url.hpp"

namespace quorvel {

// The work a transition of the main window's model starts, as values: the
// window runs each (its tasks, the bridge's walk) once the transition
// returned, in order.
namespace scan_effect {

// Runs an accepted scan: its collectors and measurements off the main
// thread, its publishes and finish back on it.
struct RunScan {
    ScanDashboardScanRun run;
};
// Computes an accepted estimate off the main thread and applies it on it.
struct RunEstimate {
    LinuxDashboardSession::EstimateRequest request;
};
// Writes the last-scan cache (LinuxScanCache::save).
struct SaveScanCache {
    std::vector<FileScanSnapshot> rows;
    Date savedAt;
    std::string home;
};
// Reads the notification stamp, sends and records.
struct Notify {
    LinuxDashboardSession::StorageNotification notification;
};
// Reads the footer's figures again and applies them.
struct ReloadFooter {
    friend bool operator==(const ReloadFooter&, const ReloadFooter&) = default;
};
// The native bridge's naming of disclosure buttons after rows changed.
struct NameDisclosures {
    friend bool operator==(const NameDisclosures&, const NameDisclosures&) = default;
};

// The first appearance's launch sequence (scan_dashboard::launchTask).
struct Launch {
    friend bool operator==(const Launch&, const Launch&) = default;
};
// One line of the application log.
struct Log {
    std::string line;
    friend bool operator==(const Log&, const Log&) = default;
};
// One line of the scan's timing trace (LinuxThreadTrace::timing): the
// milliseconds from since to the moment it is written.
struct Timing {
    std::string label;
    std::chrono::system_clock::time_point since;
};

// The clean-up's and the app-data removal's work, which their flow runs
// (CleanupFlow::run) and answers with the model's events.

// Measures the selection for a clean-up off the main thread
// (cleanupPrepared follows).
struct PrepareClean {
    std::int64_t preparation = 0;
    std::shared_ptr<CleanupCheckCount> checks;
    std::map<std::string, bool> selection;
    std::vector<std::string> customFolders;
    std::vector<std::string> projectRoots;
    std::vector<std::string> excluded;
};
// Asks a running application to close (appCloseAnswered follows).
struct CloseApp {
    std::int64_t preparation = 0;
    LinuxAppConflict conflict;
};
// Rechecks a prepared selection and plans it (cleanupRechecked follows);
// the request's tool commands are the flow's.
struct Recheck {
    std::int64_t preparation = 0;
    std::shared_ptr<CleanupCheckCount> checks;
    LinuxDashboardSession::RecheckRequest request;
    std::set<std::string> skipped;
};
// Runs a clean-up whole (cleanRunProgress, then cleanRunFinished); stop
// asks it to stop after the entry it is on.
struct RunClean {
    std::int64_t preparation = 0;
    LinuxCleanRun::Request request;
    std::shared_ptr<std::atomic<bool>> stop;
};
// Plans a product's leftover app data and looks for a running program of
// it off the main thread (appDataPlanned follows).
struct PlanAppData {
    LinuxAppDataProduct product;
    std::int64_t preparation = 0;
};
// Looks again for a running program of the reviewed product off the main
// thread (appDataChecked follows).
struct CheckAppData {
    std::string productID;
    std::int64_t preparation = 0;
};
// Writes a setting the model changed by itself.
struct WriteSetting {
    SettingKey<bool> key;
    bool value = false;
};

}  // namespace scan_effect

using ScanDashboardEffect =
    std::variant<scan_effect::RunScan, scan_effect::RunEstimate, scan_effect::SaveScanCache,
                 scan_effect::Notify, scan_effect::ReloadFooter, scan_effect::NameDisclosures,
                 scan_effect::Launch, scan_effect::Log, scan_effect::Timing,
                 scan_effect::PrepareClean, scan_effect::CloseApp, scan_effect::Recheck,
                 scan_effect::RunClean, scan_effect::PlanAppData, scan_effect::CheckAppData,
                 scan_effect::WriteSetting>;
using ScanDashboardEffects = std::vector<ScanDashboardEffect>;

// Where the main window's scans stand.
struct ScanDashboardScanState {
    // The newest scan's number: a task's results of an older one are dropped.
    std::int64_t generation = 0;
    bool running = false;
    bool projectsRunning = false;  // its project rows are not published yet
    // The rows shown are not the last finished scan's (cached, or a scan runs).
    bool stale = false;
    bool started = false;  // the first appearance started the launch
    // The launch's background alignment (panel mirror, timer, watcher) has
    // answered. No cleanup starts before: a failed mirror still forces the
    // Trash mode.
    bool launched = false;

    friend bool operator==(const ScanDashboardScanState&, const ScanDashboardScanState&) = default;
};

// Where the main window's cleaning estimates stand.
struct ScanDashboardEstimateState {
    // The newest request's number: an estimate of an older one is dropped.
    std::int64_t revision = 0;
    bool running = false;

    friend bool operator==(const ScanDashboardEstimateState&,
                           const ScanDashboardEstimateState&) = default;
};

// The main window's state and the logic that reads and changes it, free of any
// view: the settings values the window binds, the rows on screen and the
// scan, estimate and selection bookkeeping. Everything here runs on the main
// thread and never touches the file system: what is read or computed off it
// goes through the services (LinuxDashboardSession holds the library's part),
// and the static functions marked as blocking only derive from the rows they
// are given. Results come back through the apply functions, which drop
// results of an older scan generation or estimate revision.
class ScanDashboardModel {
public:
    using ScanRun = ScanDashboardScanRun;
    using ScanOutcome = ScanDashboardScanOutcome;
    using EstimateRequest = LinuxDashboardSession::EstimateRequest;
    using CleaningEstimate = LinuxDashboardSession::CleaningEstimate;
    using StorageNotification = LinuxDashboardSession::StorageNotification;
    using HistoryStamp = LinuxDashboardSession::HistoryStamp;
    using FreshRows = std::map<LinuxScanBatch, std::vector<FileScanSnapshot>>;
    using Effects = ScanDashboardEffects;

    using ArtifactGroup = ShownRows::ArtifactGroup;
    using ProjectGroups = ShownRows::ProjectGroups;
    using ToolRows = ShownRows::ToolRows;

    // What the footer shows (services.loadFooter).
    using FooterFigures = LinuxDashboardSession::FooterFigures;

    // Seconds between two passes of the rescan loop.
    static constexpr double kRescanPassSeconds = 30;
    // Before the first finished scan: every interval has passed.
    static constexpr Date kDistantPast{-63'113'904'000.0};

    explicit ScanDashboardModel(ScanDashboardServices services);

    ScanDashboardServices services;

    // What the window shows, moved only by the transitions below: readers
    // see it through state().
    struct State {
        // Settings, as the store last gave them (mirroredSettings); the defaults
        // are those of an absent key.
        bool confirmBeforeCleaning = settings::confirmBeforeCleaning.defaultValue;
        std::string projectRootPathsText{settings::linuxProjectRootPathsText.defaultValue};
        std::string customFoldersText{settings::linuxCustomFoldersText.defaultValue};
        std::string excludedPathsText{settings::linuxExcludedPathsText.defaultValue};
        std::int64_t rescanIntervalMinutes = settings::rescanIntervalMinutes.defaultValue;
        bool backgroundScanEnabled = settings::backgroundScanEnabled.defaultValue;
        std::int64_t backgroundScanIntervalMinutes =
            settings::backgroundScanIntervalMinutes.defaultValue;
        bool showHallOfShame = settings::showHallOfShame.defaultValue;
        std::string fontSizePreference{settings::fontSizePreference.defaultValue};
        bool verboseLogging = settings::debugLogsEnabled.defaultValue;
        std::int64_t notifyThresholdGB = settings::notifyThresholdGB.defaultValue;
        bool projectAutoCleanEnabled = settings::projectAutoCleanEnabled.defaultValue;
        bool autoCleanEnabled = settings::autoCleanEnabled.defaultValue;
        bool smartTriggersEnabled = settings::smartTriggersEnabled.defaultValue;
        bool hasCompletedFirstManualCleanConfirm =
            settings::hasCompletedFirstManualCleanConfirm.defaultValue;
        bool appDataPickerRequest = settings::linuxShowAppDataPicker.defaultValue;

        // View state.
        // The rows shown, one per rule id, with their project display data and
        // the model inventory, and what is made of them.
        ShownRows snapshots;
        SharedVector<FileScanRule> scanRules;  // rules measured by the last finished scan
        std::set<std::string> expandedProjects;
        std::optional<DownloadSpeedSample> downloadSpeed;
        std::int64_t selectedReadyBytes = 0;
        std::int64_t quickReadyBytes = 0;
        std::map<std::string, std::int64_t> quickReadyByCategory;
        std::int64_t unavailableSelectedBytes = 0;
        ScanDashboardScanState scan;
        // The running scan's rows: those shown when it started (the baseline of
        // batches not yet published) and each published batch's own, which
        // its finish hands to the cache.
        struct ScanRows {
            SharedVector<LinuxScanRow> baseline;
            FreshRows fresh;
        } scanRows;
        ScanDashboardEstimateState estimate;
        // The ids a selection waits to select while its warning sheet is up.
        std::optional<std::vector<std::string>> selectionWarning;
        std::string cleanupMessage;
        // What the launch found: the top-bar panel's marker files and an offered
        // update (an empty version when none).
        bool panelNeedsNewSession = false;
        bool panelUpdateNeedsNewSession = false;
        std::string availableUpdateVersion;
        std::optional<Url> availableUpdateURL;
        Date lastScanAt = kDistantPast;
        std::optional<Date> displayedScanAt;
        std::int64_t totalSavedBytes = 0;
        std::optional<std::int64_t> freeDiskBytes;
        std::optional<CleanupRecordSummary> lastCleanRecord;
        // The cleaning history as the rows on screen know it: the stamp read when
        // the last finished scan started (none before one finished).
        std::optional<HistoryStamp> scannedHistory;
        // Project rule id -> the caption of its last recorded build, read off
        // the main thread with each scan's projects (readBuildTimes).
        std::map<std::string, std::string> buildTimeCaptions;
        // The project info sheet and the project root it shows ("" when closed).
        bool showingProjectInfo = false;
        std::string projectInfoID;
        // Paths the cleaning history put back, each with the scan generation
        // current when it came back: scans up to it took their selection
        // before.
        std::vector<std::pair<std::string, std::int64_t>> restoredPaths;
    };
    const State& state() const { return state_; }
    // For tests that start from a state the transitions would take many
    // steps to reach.
    State& stateForTesting() { return state_; }

    // Where the clean-up and the app-data removal stand, moved only by the
    // transitions below.
    const CleanupPhase& cleanupPhase() const { return cleanupPhase_; }
    std::int64_t cleanPreparation() const { return cleanPreparation_; }
    const AppDataPhase& appDataPhase() const { return appDataPhase_; }
    std::int64_t appDataPreparation() const { return appDataPreparation_; }
    // For tests that start from a phase the transitions would take many
    // steps to reach.
    CleanupPhase& cleanupPhaseForTesting() { return cleanupPhase_; }
    std::int64_t& cleanPreparationForTesting() { return cleanPreparation_; }
    AppDataPhase& appDataPhaseForTesting() { return appDataPhase_; }
    std::int64_t& appDataPreparationForTesting() { return appDataPreparation_; }

    // One setting the model mirrors: its key, and how its member of the state
    // is read.
    struct MirroredSetting {
        SettingName key;
        void (*read)(State& state, const SettingsStore& store);
    };
    // Every setting above; the window observes these keys and reads them all
    // again after a write to any of them.
    static const std::vector<MirroredSetting>& mirroredSettings();
    // Takes every mirrored setting from the store (defaults for absent keys).
    void readSettings(const SettingsStore& store);

    // --- The clean-up's phase, as its sheets and buttons see it

    // A clean-up is prepared, waits for an answer or runs.
    bool cleaning() const;
    const cleanup_phase::AppConflict* appConflict() const {
        return std::get_if<cleanup_phase::AppConflict>(&cleanupPhase_);
    }
    const cleanup_phase::Review* review() const {
        return std::get_if<cleanup_phase::Review>(&cleanupPhase_);
    }
    const cleanup_phase::Result* cleanResult() const {
        return std::get_if<cleanup_phase::Result>(&cleanupPhase_);
    }
    bool showingAppConflict() const { return appConflict() != nullptr; }
    bool showingReview() const { return review() != nullptr; }
    bool showingCleanResult() const { return cleanResult() != nullptr; }
    // The running clean-up's progress; 0 of 0 when none runs.
    std::size_t cleanItemsDone() const;
    std::size_t cleanItemsTotal() const;
    // The header's count under the clean button: the run's items, or the
    // checks before the review ("12 of 40 checks…", "Git · 38 of 40
    // checks…" when only Git's answers are awaited); "" for none.
    std::string cleanProgressText() const;
    // A run stops after its current entry.
    bool cleanStopping() const;
    bool showingSelectionWarning() const { return state_.selectionWarning.has_value(); }

    // --- The app-data phase, as its sheets and buttons see it

    bool showingAppDataPicker() const {
        return std::holds_alternative<app_data_phase::Picking>(appDataPhase_);
    }
    const app_data_phase::Reviewing* appDataReview() const {
        return std::get_if<app_data_phase::Reviewing>(&appDataPhase_);
    }
    bool showingAppDataRemoval() const { return appDataReview() != nullptr; }
    // A preparation's plan is being measured.
    bool appDataPlanning() const {
        return std::holds_alternative<app_data_phase::Planning>(appDataPhase_);
    }
    // The product being planned or reviewed; none otherwise.
    const LinuxAppDataProduct* appDataProduct() const {
        if (const auto* planning = std::get_if<app_data_phase::Planning>(&appDataPhase_)) {
            return &planning->product;
        }
        const auto* reviewing = appDataReview();
        return reviewing != nullptr ? &reviewing->product : nullptr;
    }
    // The reviewed plan; none before the plan of the product has come.
    const LinuxCleanupPlan* appDataRemovalPlan() const {
        const auto* reviewing = appDataReview();
        return reviewing != nullptr ? &reviewing->plan : nullptr;
    }
    // The header says how many selected bytes need review.
    bool showsReviewNote() const {
        return state_.unavailableSelectedBytes > 0 && !state_.estimate.running;
    }
    // The note of that many bytes (a byte text).
    static std::string reviewNote(std::string_view bytes);
    static std::string reviewNote(std::int64_t bytes) { return reviewNote(format(bytes)); }

    // --- Texts and path lists

    // The window's one byte text (decimal units).
    static std::string format(std::int64_t bytes);
    // Factor of every scaled font size.
    double fontScale() const;
    // This program's cleaning mode (services.cleaningMode; Trash without one).
    CleanupMode cleanupMode() const;

    std::vector<std::string> configuredProjectRoots() const;
    std::vector<std::string> configuredCustomFolders() const;
    std::vector<std::string> configuredExcludedPaths() const;

    // --- Filtering and accounting

    // Actionable and not graded high.
    static bool isCleanable(const FileScanRule& rule);
    // The rows totals are taken from: the overlap of "docker.images" and
    // "docker.dangling" counted once, rows that are not cleanable unselected.
    std::vector<LinuxScanRow> accountingSnapshots() const;
    bool hasSelectedModel() const;

    // --- Selection and tool aggregates

    // Each refreshes the estimates when it changed the selection.
    [[nodiscard]] Effects selectAll(bool selected);
    [[nodiscard]] Effects requestSelection(const std::vector<std::string>& ids);
    [[nodiscard]] Effects applySelection(const std::vector<std::string>& ids, bool selected);
    // A restore from the cleaning history brought these paths back: the
    // rows holding them (or held in them) are unselected, now and in the
    // publishes of a scan that started before, so that the next clean-up
    // does not take them again unasked.
    [[nodiscard]] Effects restored(const std::vector<std::string>& paths);

    LinuxTriState toolTriState(std::string_view tool) const;
    std::string toolSizes(std::string_view tool) const;  // "<selected> / <total>"
    std::int64_t toolTotal(std::string_view tool) const;
    // The header's selected and total bytes: every accounting row with the
    // model inventory's shared content counted once.
    LinuxScanTotals totals() const;
    std::vector<std::string> toolNames() const;
    // The rows' own (ShownRows::tools).
    std::shared_ptr<const ToolRows> toolRows() const { return state_.snapshots.tools(); }
    std::vector<std::string> largestTools() const;
    std::vector<LinuxScanRow> opportunities() const;
    // The rows' own (ShownRows::projectGroups): what the references give
    // stays valid until snapshots change; the shared groups (and the rows
    // they hold) as long as they are held.
    std::shared_ptr<const ProjectGroups> projectGroups() const {
        return state_.snapshots.projectGroups();
    }
    const RowRefs& projectRows() const { return projectGroups()->rows; }
    const std::vector<ArtifactGroup>& artifactGroups() const { return projectGroups()->groups; }
    std::string projectRootPath(const LinuxScanRow& row) const {
        return state_.snapshots.projectRootPath(row);
    }
    std::string projectRelativePath(const LinuxScanRow& row) const {
        return state_.snapshots.projectRelativePath(row);
    }
    bool projectIsDependency(const LinuxScanRow& row) const {
        return state_.snapshots.projectIsDependency(row);
    }
    static std::string protectedReason(const RowRefs& rows);
    [[nodiscard]] Effects toggleProject(const std::string& id);

    // --- Scan

    // Starts a scan generation unless one runs, a cleanup runs or the
    // selection warning is shown: the run is its RunScan effect. Its task
    // builds the catalog's rules and runs the collectors off the main thread,
    // publishes catalog (with the model rows), commands, inventory and
    // projects in that order, each after the pause run.gate asks for, and
    // ends with finishScan; it drops everything once isCurrentScan is false.
    [[nodiscard]] Effects startScan();
    bool isCurrentScan(std::int64_t generation) const {
        return generation == state_.scan.generation;
    }
    // What a batch's rows give the window, made off the main thread where the
    // batch comes (prepareBatch): their project rows' display data and
    // groups, which a publish then takes over instead of making them.
    struct PreparedBatch {
        std::shared_ptr<const ShownRows::ProjectDisplays> displays;
        std::shared_ptr<const ProjectGroups> groups;  // none: the batch has no project row
    };
    // Blocking, for tens of thousands of rows; of the rows as they come.
    static PreparedBatch prepareBatch(const std::vector<FileScanSnapshot>& rows);
    // Merges one finished batch into the rows on screen: the batch's rows
    // (uncleanable ones unselected) replace what scanRows held for it, and
    // the rows become every published row followed by the baseline rows of
    // batches still running; its timing line counts from started. prepared,
    // when given, is prepareBatch of rows. Nothing, with nothing changed,
    // for an older generation.
    [[nodiscard]] std::optional<Effects> publishScanBatch(
        LinuxScanBatch batch, std::vector<FileScanSnapshot> rows, std::int64_t generation,
        std::chrono::system_clock::time_point started, PreparedBatch prepared = {});
    // The end of a scan: times, stale and scanning flags, cache save (which
    // takes the published rows), estimate refresh and the completion log
    // lines. Nothing, with nothing changed, for an older generation.
    [[nodiscard]] std::optional<Effects> finishScan(std::int64_t generation, ScanOutcome outcome);

    // A cached scan with its rows as the window shows them and what it
    // derives from them, made off the main thread (prepareCachedScan): at
    // launch thousands of saved rows cost the main thread nothing.
    struct PreparedScan {
        std::optional<LinuxCachedScan> cached;  // its rows are in rows
        std::shared_ptr<const std::vector<LinuxScanRow>> rows;
        std::shared_ptr<const ToolRows> tools;
        std::shared_ptr<const ProjectGroups> groups;
    };
    // Blocking.
    static PreparedScan prepareCachedScan(std::optional<LinuxCachedScan> cached);
    // Shows a cached scan with at least one row as stale results. At launch it
    // comes before the first startScan, whose baseline it becomes.
    void applyCachedScan(PreparedScan prepared);
    void applyFooter(const FooterFigures& figures);
    // The footer's figures, read again.
    [[nodiscard]] Effects footerLoaded(const FooterFigures& figures);
    // The model inventory a scan read with its models; dropped for an
    // older generation. Nothing to render: its catalog batch follows.
    [[nodiscard]] std::optional<Effects> scanInventoryRead(std::int64_t generation,
                                                           LocalModelInventory inventory);
    // The captions of the projects' last builds a scan read; dropped for an
    // older generation. Nothing to render: its project batch follows.
    [[nodiscard]] std::optional<Effects> buildTimesRead(
        std::int64_t generation, std::map<std::string, std::string> captions);

    // --- The launch

    // The window appeared: the first time, the launch starts.
    [[nodiscard]] std::optional<Effects> appeared();
    // The saved launch read for the window's first render, or after it.
    [[nodiscard]] Effects applySavedLaunch(std::optional<DownloadSpeedSample> speed,
                                           PreparedScan cached);
    // An update the channel offers.
    [[nodiscard]] Effects updateOffered(std::string version, std::optional<Url> notes);
    // The launch's background alignment answered: clean-ups may start, and
    // what it found is shown (its message, when it has one, as the status).
    [[nodiscard]] Effects launchAligned(bool panelNeedsNewSession, bool panelUpdateNeedsNewSession,
                                        const std::string& message);

    // --- The page's own sheets and pointer

    // The project info sheet of a project root opens; closed, it goes.
    [[nodiscard]] Effects showProjectInfo(std::string projectRoot);
    [[nodiscard]] Effects closeProjectInfo();
    // However it went: it shows no project.
    [[nodiscard]] Effects projectInfoGone();

    // --- Rescan loop and the history watch

    // A pass of the loop at now would start a scan.
    bool rescanDue(Date now) const;
    // One pass of the loop at now: startScan when due.
    [[nodiscard]] Effects rescanPass(Date now);
    // The history is worth a look: a scan has finished, nothing runs and a
    // scan could start.
    bool watchesHistory() const;
    // The history changed since the rows were measured (a restore, another
    // program's clean-up) and nothing runs: the footer is read again and a
    // scan starts. Nothing when it did neither.
    [[nodiscard]] std::optional<Effects> historyChanged(const HistoryStamp& now);

    // --- The app-data removal (AppDataLeftovers runs its work)

    // A request written to "linuxShowAppDataPicker": taken back, and the
    // picker opens (in place of a review or a plan still being measured).
    [[nodiscard]] std::optional<Effects> appDataRequested();
    // The picker went (Close or the window). Nothing when it was not up.
    [[nodiscard]] std::optional<Effects> appDataPickerClosed();
    // Plans the product's folders and opens the review once they are
    // planned; nothing before the launch has answered or while a scan or a
    // clean-up runs. A later preparation replaces one still being planned.
    [[nodiscard]] std::optional<Effects> prepareAppDataRemoval(LinuxAppDataProduct product);
    // The plan of a preparation, with the program of the product found
    // running beside it (none: none runs): dropped unless that one is being
    // planned.
    [[nodiscard]] std::optional<Effects> appDataPlanned(std::int64_t preparation,
                                                        LinuxCleanupPlan plan,
                                                        std::optional<std::string> running);
    // The review's phrase field. Nothing without a review.
    [[nodiscard]] std::optional<Effects> appDataTyped(std::string typed);
    // The review's confirmation: while the phrase is typed and the plan has
    // entries, a look for a running program of the product. Nothing
    // otherwise.
    [[nodiscard]] std::optional<Effects> confirmAppDataRemoval();
    // That look's answer: the review shows it, and with none running the
    // reviewed plan goes into the Trash when every check still holds.
    // Dropped unless that review is up.
    [[nodiscard]] std::optional<Effects> appDataChecked(std::int64_t preparation,
                                                        std::optional<std::string> running);
    // The review went (Cancel or the window): forgets it, and a plan still
    // being measured with it. Nothing when neither was there.
    [[nodiscard]] std::optional<Effects> appDataRemovalDismissed();

    // --- The clean-up (CleanupFlow runs its work)

    // The header's clean button: a preparation of the selection, unless the
    // rows are stale, a scan or a clean-up runs, the selection warning is
    // open or nothing is selected (nothing then).
    [[nodiscard]] std::optional<Effects> cleanSelected();
    // The checks a clean-up of the rows on screen is expected to need before
    // its preparation knows: every project checked, the rules measured twice,
    // the selected file rows planned and their projects checked.
    CleanupCheckCount::Shares expectedChecks() const;
    // The count of the preparation (or recheck) with that number, as it
    // stands; dropped for another one.
    [[nodiscard]] std::optional<Effects> cleanupChecked(std::int64_t preparation,
                                                        CleanupCheckCount::Shown shown);
    // The preparation's measurement: its rows are shown, and the running
    // applications that hold selected data are asked about in turn (or the
    // recheck follows). Dropped unless that preparation is the current one.
    [[nodiscard]] std::optional<Effects> cleanupPrepared(std::int64_t preparation,
                                                         CleanupPreparation prepared);
    // The running-application sheet; each acts only while its conflict is
    // shown and no close request is out (nothing otherwise).
    [[nodiscard]] std::optional<Effects> skipApp();
    [[nodiscard]] std::optional<Effects> askAppToClose();
    // The answer to a close request; dropped for an earlier preparation.
    [[nodiscard]] std::optional<Effects> appCloseAnswered(std::int64_t preparation, bool closed);
    // The next conflict (or the recheck past the last one).
    [[nodiscard]] std::optional<Effects> advanceAppConflict();
    // Rechecks the prepared selection without the skipped categories.
    [[nodiscard]] std::optional<Effects> continuePendingClean();
    // The recheck's plan: a result when nothing is left to clean, else the
    // review, or the run at once when no review is needed, in the program's
    // cleaning mode as it is now. Dropped unless that recheck is the current
    // one.
    [[nodiscard]] std::optional<Effects> cleanupRechecked(
        std::int64_t preparation, LinuxDashboardSession::Rechecked rechecked,
        const std::set<std::string>& skipped, CleanupMode mode);
    // Starts a run: the phase is running until its result.
    [[nodiscard]] Effects startCleanRun(LinuxCleanRun::Request request);
    // The review's confirmation runs the request it holds.
    [[nodiscard]] std::optional<Effects> confirmReview();
    // The progress of the run with that number, while it runs.
    [[nodiscard]] std::optional<Effects> cleanRunProgress(std::int64_t preparation,
                                                          std::size_t done, std::size_t total);
    // The program is ending: a run stops after the entry it is on. Nothing
    // when no run is going or it stops already.
    [[nodiscard]] std::optional<Effects> stopAfterCurrentItem();
    // What the run did: its result, the footer's figures, and a scan unless
    // the program is ending. Dropped unless that run is the one going.
    [[nodiscard]] std::optional<Effects> cleanRunFinished(std::int64_t preparation, CleanupRan ran,
                                                          bool programEnding);
    // Ends the clean-up untouched when it is in that phase; nothing otherwise.
    [[nodiscard]] std::optional<Effects> cancelPendingClean();
    [[nodiscard]] std::optional<Effects> cancelReview();
    [[nodiscard]] std::optional<Effects> closeResult();
    // The selection warning's answers: the waiting selection is applied or
    // dropped. Nothing without the warning.
    [[nodiscard]] std::optional<Effects> confirmSelectionWarning();
    [[nodiscard]] std::optional<Effects> cancelSelectionWarning();

    // --- Estimates and the storage notification

    // Raises the revision and, unless no scan has finished, the rows are
    // stale or a scan runs, starts an estimate of the rows shown.
    [[nodiscard]] Effects refreshCleaningEstimates();
    // Writes the figures when their revision is still the latest, then
    // considers the storage notification. Nothing, with nothing changed, for
    // an older revision.
    [[nodiscard]] std::optional<Effects> applyCleaningEstimates(const CleaningEstimate& estimate);
    // A notification, unless the window does not rescan by itself or
    // notifications are off.
    [[nodiscard]] Effects maybeNotifyForSafeStorage(std::int64_t safeBytes) const;

private:
    State state_;
    // The clean-up (CleanupFlow runs its work). A preparation's (or run's)
    // number tells an answer that arrives late which one it belongs to.
    CleanupPhase cleanupPhase_;
    std::int64_t cleanPreparation_ = 0;
    // Leftover app data (AppDataLeftovers). Each preparation has a number,
    // and only the answer of the one being planned is taken.
    AppDataPhase appDataPhase_;
    std::int64_t appDataPreparation_ = 0;

    std::optional<EstimateRequest> acceptEstimateRequest();
    // The review whose confirmation would run now (the phrase typed, the
    // plan with entries, no scan or clean-up); none otherwise.
    app_data_phase::Reviewing* appDataConfirmable();
    template <class Phase>
    std::optional<Effects> leaveCleanup();
    // The app-conflict phase while its sheet may act.
    cleanup_phase::AppConflict* askingApp();
    // Moves the app-conflict phase on to the first conflict from its index
    // that has something to ask, narrowed to what it still holds; past the
    // last one, the recheck follows.
    Effects showNextConflict();
    // The recheck of a prepared selection; nothing left selected ends the
    // clean-up.
    Effects recheck(std::map<std::string, bool> selection, std::vector<FileScanRule> rules,
                    std::set<std::string> skipped, std::shared_ptr<CleanupCheckCount> checks);
    bool holdsRestored(const std::vector<std::string>& rowPaths, std::int64_t generation) const;

    // estimateRevision, for the estimates that run off the main thread.
    std::shared_ptr<std::atomic<std::int64_t>> latestEstimateRevision_ =
        std::make_shared<std::atomic<std::int64_t>>(0);
    // What the estimates of the last finished scan's rows planned.
    std::shared_ptr<LinuxDashboardSession::EstimateMemo> estimateMemo_ =
        std::make_shared<LinuxDashboardSession::EstimateMemo>();
};

}  // namespace quorvel
