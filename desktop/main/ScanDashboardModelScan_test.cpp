/*
 * Checks the scan transitions by calling the model directly and handing what they return to a
 * RecordingDashboard, which lists the scans, estimates, saves, log lines and timings asked for. A
 * typical test starts a scan, takes the generation from the recorded run, publishes batches of
 * rows it made up and finishes with its own outcome. Situations that would take a whole session to
 * reach are set through stateForTesting and cleanupPhaseForTesting. The tests of the saved scan,
 * the footer and the history stamp use real files under a temporary home.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/main/ScanDashboardTesting.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/LinuxScanCache.hpp"
#include "linux/session/LinuxDashboardSession.hpp"
#include "platform/Paths.hpp"
#include "platform/Uuid.hpp"
#include "tests/support/CountedAllocations.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::makeRow;
using testing::makeRule;
using testing::RecordingDashboard;

// lstat looks at the entry itself, not at the target of a link. The mask 07777 drops the file type
// but keeps the setuid, setgid and sticky bits, so comparing with 0600 fails on one extra bit. If
// lstat fails, the zeroed struct gives 0 and the failure is already recorded.
mode_t permissions(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Marks each cached row, so one comparison of lists covers the rows, their order and whether they
// came from the new scan.
std::vector<std::string> shownIDs(const ScanDashboardModel& model) {
    std::vector<std::string> out;
    for (const auto& row : model.state().snapshots) {
        out.push_back(row.id() + (row.isCached() ? " (cached)" : ""));
    }
    return out;
}

// Selected and one byte in size, so a scan started over such a row has a selection to carry along.
LinuxScanRow cachedRow(const std::string& id, const std::string& tool) {
    return LinuxCachedSnapshot(makeRule(id, tool), {"~/." + id}, 1, true);
}

// On screen before the scan: one cached row of every batch, and a catalog row
// the new scan will not find again.
std::vector<LinuxScanRow> cachedScreen() {
    // gone.cache has to leave with the catalog publish. The Docker, custom and project rows wait
    // for the commands, inventory and projects batches in turn.
    return {cachedRow("node.npm", "Node.js"), cachedRow("gone.cache", "Gone"),
            cachedRow("docker.images", "Docker"), cachedRow("custom.1", "Custom Folders"),
            cachedRow("project./p/app/build", "Project Artifacts")};
}

// Each of the three states has to stop the scan on its own, so every round gets a new dashboard
// with just one of them set. The generation must stay 0 as well: raising it would make the results
// of a scan under way look outdated.
TEST(ScanDashboardScanTest, StartScanIsRefusedWhileScanningCleaningOrAskingToConfirm) {
    for (const char* flag : {"scanning", "cleaning", "showingSelectionWarning"}) {
        RecordingDashboard dashboard;
        ScanDashboardModel& model = dashboard.model;
        model.stateForTesting().scan.running = std::string(flag) == "scanning";
        if (std::string(flag) == "cleaning") {
            model.cleanupPhaseForTesting() = cleanup_phase::Running{};
        }
        if (std::string(flag) == "showingSelectionWarning") {
            // The warning counts as open once the optional holds a list, even an empty one.
            model.stateForTesting().selectionWarning = std::vector<std::string>{};
        }
        dashboard.record(model.startScan());
        EXPECT_EQ(model.state().scan.generation, 0) << flag;
        EXPECT_TRUE(dashboard.logLines.empty()) << flag;
        EXPECT_TRUE(dashboard.scans.empty()) << flag;
    }
}

// With no rows on screen, startScan has to clear every figure left from before and copy the
// configured folders, home and environment into the run. The state starts with nonzero figures so
// that a missed reset shows.
TEST(ScanDashboardScanTest, AFirstScanWithoutRowsClearsTheFiguresAndHandsOverItsValues) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    model.stateForTesting().selectedReadyBytes = 7;
    model.stateForTesting().quickReadyBytes = 7;
    model.stateForTesting().unavailableSelectedBytes = 7;
    model.stateForTesting().quickReadyByCategory = {{"x", 7}};
    model.stateForTesting().displayedScanAt = Date{5};
    // The text is split at the semicolon and the blank after it is dropped, which gives the two
    // paths expected below. The project root is handed over as typed, with its tilde.
    model.stateForTesting().customFoldersText = "/data/big; /data/other";
    model.stateForTesting().excludedPathsText = "/x";
    model.stateForTesting().projectRootPathsText = "~/src";
    model.services.environment = {{"XDG_CACHE_HOME", "/c"}};

    dashboard.record(model.startScan());
    EXPECT_EQ(dashboard.logLines, (std::vector<std::string>{"scan started cached=false"}));
    EXPECT_TRUE(model.state().scan.running && model.state().scan.projectsRunning &&
                model.state().scan.stale);
    // Each of the three was 7, so a figure left uncleared would make the sum 7, 14 or 21.
    EXPECT_EQ(model.state().selectedReadyBytes + model.state().quickReadyBytes +
                  model.state().unavailableSelectedBytes,
              0);
    EXPECT_TRUE(model.state().quickReadyByCategory.empty());
    EXPECT_FALSE(model.state().displayedScanAt);
    ASSERT_EQ(dashboard.scans.size(), 1u);
    const auto& run = dashboard.scans[0];
    // The generation begins at 0 and is raised before the run takes it.
    EXPECT_EQ(run.generation, 1);
    EXPECT_EQ(run.home, "/home/test");
    EXPECT_EQ(run.customPaths, (std::vector<std::string>{"/data/big", "/data/other"}));
    EXPECT_EQ(run.projectRoots, (std::vector<std::string>{"~/src"}));
    EXPECT_EQ(run.excluded, (std::vector<std::string>{"/x"}));
    EXPECT_EQ(run.environment.at("XDG_CACHE_HOME"), "/c");
}

// Walks one scan through its publishes over a screen of cached rows. A batch replaces the cached
// rows that belong to it and leaves the others on screen until their own batch arrives.
TEST(ScanDashboardScanTest, BatchesMergeInOrderOverTheCachedRows) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    LinuxCachedScan cached;
    cached.savedAt = Date{700'000'000};
    cached.snapshots = {LinuxCachedSnapshot(makeRule("node.npm", "Node.js"), {}, 1, true)};
    // Sets displayedScanAt the way a launch does. The next statement swaps in the fuller screen
    // without touching that date, which startScan must then keep.
    model.applyCachedScan(ScanDashboardModel::prepareCachedScan(cached));
    model.stateForTesting().snapshots = cachedScreen();
    model.stateForTesting().selectedReadyBytes = 9;
    dashboard.record(model.startScan());
    EXPECT_EQ(dashboard.logLines, (std::vector<std::string>{"scan started cached=true"}));
    EXPECT_EQ(model.state().selectedReadyBytes, 9);  // figures of the rows on screen stay
    EXPECT_EQ(model.state().displayedScanAt, Date{700'000'000});
    ASSERT_EQ(dashboard.scans.size(), 1u);
    auto& run = dashboard.scans[0];
    // The run reads the selection off the cached rows that were on screen when it started.
    EXPECT_EQ(run.selection().at("node.npm"), true);

    // shown is the whole screen after the step, with all earlier steps applied, not just the rows
    // this batch brought.
    struct Step {
        LinuxScanBatch batch;
        std::vector<FileScanSnapshot> rows;
        std::vector<std::string> shown;
        bool scanningProjects;
    };
    // The first publish refreshes node.npm, adds model.llama and drops gone.cache, all catalog
    // rows. The commands step brings no rows, yet its completion alone removes docker.images. Only
    // the last step may end projectsRunning, so scanningProjects is true in the four before it.
    const std::vector<Step> steps = {
        {LinuxScanBatch::catalog,
         {makeRow("node.npm", "Node.js", 10, true), makeRow("model.llama", "Ollama", 5, false)},
         {"node.npm", "model.llama", "docker.images (cached)", "custom.1 (cached)",
          "project./p/app/build (cached)"},
         true},
        // Publishing a batch again keeps only its last rows.
        {LinuxScanBatch::catalog,
         {makeRow("node.npm", "Node.js", 11, true)},
         {"node.npm", "docker.images (cached)", "custom.1 (cached)",
          "project./p/app/build (cached)"},
         true},
        {LinuxScanBatch::commands,
         {},
         {"node.npm", "custom.1 (cached)", "project./p/app/build (cached)"},
         true},
        {LinuxScanBatch::inventory,
         {makeRow("custom.1", "Custom Folders", 3, false)},
         {"node.npm", "custom.1", "project./p/app/build (cached)"},
         true},
        {LinuxScanBatch::projects,
         {makeRow("project./p/new/dist", "Project Artifacts", 4, false)},
         {"node.npm", "custom.1", "project./p/new/dist"},
         false},
    };
    // The start time is left at its default, since the recorded timings are compared by their
    // labels and not by a duration.
    for (const auto& step : steps) {
        EXPECT_TRUE(
            dashboard.record(model.publishScanBatch(step.batch, step.rows, run.generation, {})));
        EXPECT_EQ(shownIDs(model), step.shown) << rawValue(step.batch);
        EXPECT_EQ(model.state().scan.projectsRunning, step.scanningProjects)
            << rawValue(step.batch);
    }
    // One request for each publish, the repeated catalog one included. The timings below count the
    // fresh rows of all batches so far, not those of the batch just published: the repeat brings 2
    // down to 1, the empty commands batch leaves 1, and projects ends at 3.
    EXPECT_EQ(dashboard.disclosureCalls, 5);
    // Each publish's timing line is work it returns, counted from its event.
    EXPECT_EQ(dashboard.timings,
              (std::vector<std::string>{"publish catalog rows=2", "publish catalog rows=1",
                                        "publish commands rows=1", "publish inventory rows=2",
                                        "publish projects rows=3"}));
}

// Both rows arrive selected and publishScanBatch has to unselect java.maven while node.npm keeps
// its mark. The rule is applied at the publish, so it does not matter that the scan itself
// delivered the row selected.
TEST(ScanDashboardScanTest, ARowThatMayNotBeCleanedIsPublishedUnselected) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    dashboard.record(model.startScan());
    auto& run = dashboard.scans[0];
    dashboard.record(model.publishScanBatch(
        LinuxScanBatch::catalog,
        {makeRow("java.maven", "Java", 1, true), makeRow("node.npm", "N", 1, true)}, run.generation,
        {}));
    ASSERT_EQ(model.state().snapshots.size(), 2u);
    EXPECT_FALSE(model.state().snapshots[0].isSelected());
    EXPECT_TRUE(model.state().snapshots[1].isSelected());
    // The stored batch must agree with the screen: later publishes merge from it, and finishScan
    // sends its rows to the cache.
    EXPECT_FALSE(model.state().scanRows.fresh.at(LinuxScanBatch::catalog)[0].isSelected());
}

// A project row's rule carries its artifact, and the publish has to derive the display record from
// it and file it under the row's ID.
TEST(ScanDashboardScanTest, ProjectRowsLeaveTheirDisplayRecords) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    dashboard.record(model.startScan());
    auto& run = dashboard.scans[0];
    const ProjectArtifact artifact("/p/web/node_modules", "/p/web", "/p/web");
    const FileScanRule rule("project./p/web/node_modules", "Project Artifacts", "node_modules",
                            "hint", {artifact.path}, false, true, artifact);
    // No prepared batch is passed, so publishScanBatch makes the display data itself through
    // displaysOf.
    dashboard.record(model.publishScanBatch(LinuxScanBatch::projects,
                                            {FileScanSnapshot(rule, {artifact.path}, 1, false)},
                                            run.generation, {}));
    ASSERT_EQ(model.state().snapshots.projectMeta().count(rule.id), 1u);
    EXPECT_EQ(model.state().snapshots.projectMeta().at(rule.id).projectRootPath, "/p/web");
    EXPECT_TRUE(model.state().snapshots.projectMeta().at(rule.id).isDependency);
}

// Two scans overlap here, and the first one's late batch and finish must both be dropped without
// touching what the second has set up.
TEST(ScanDashboardScanTest, AnOlderGenerationChangesNothing) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    dashboard.record(model.startScan());
    // A copy, not a reference: the second start adds to dashboard.scans, and a list that grows may
    // move its elements.
    ScanDashboardModel::ScanRun old = dashboard.scans[0];
    model.stateForTesting().scan.running =
        false;  // the first scan's task is still out, a second one starts
    dashboard.record(model.startScan());
    ASSERT_EQ(dashboard.scans.size(), 2u);
    EXPECT_EQ(model.state().scan.generation, 2);

    // nullopt is the sign that the batch was dropped; an accepted batch returns at least its
    // timing.
    EXPECT_FALSE(model.publishScanBatch(LinuxScanBatch::projects,
                                        {makeRow("project./x", "Project Artifacts", 1, false)},
                                        old.generation, {}));
    EXPECT_TRUE(model.state().snapshots.empty());
    EXPECT_TRUE(model.state().scanRows.fresh.empty());
    // The late batch is a project batch, which for the current scan would have switched this flag
    // off.
    EXPECT_TRUE(model.state().scan.projectsRunning);

    // The outcome carries a rule so that an accepted finish could not go unnoticed: scanRules
    // would no longer be empty.
    ScanDashboardModel::ScanOutcome outcome;
    outcome.catalogRules = {makeRule("node.npm", "Node.js")};
    EXPECT_FALSE(dashboard.record(model.finishScan(old.generation, outcome)));
    EXPECT_TRUE(model.state().scan.running);
    EXPECT_TRUE(model.state().scanRules.empty());
    // Still the starting value, so the rescan loop does not take the dropped finish for a finished
    // scan.
    EXPECT_EQ(model.state().lastScanAt, ScanDashboardModel::kDistantPast);
    EXPECT_EQ(dashboard.logLines.size(), 2u);  // the two start lines only
}

// Follows one scan to its end and checks the three things finishScan hands out, the cache save,
// the estimate request and the log lines, beside the times and rules it stores.
TEST(ScanDashboardScanTest, TheFinishRecordsTimesSavesTheCacheAndLogs) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    // Turns on the detail line for each row; without it only the completion line would follow the
    // start line.
    model.stateForTesting().verboseLogging = true;
    dashboard.record(model.startScan());
    auto& run = dashboard.scans[0];
    // The last argument makes node.npx a caution row, so its 20 bytes stay out of safeBytes.
    // Together with the Docker row below the sum is 10 + 5 = 15.
    dashboard.record(model.publishScanBatch(LinuxScanBatch::catalog,
                                            {makeRow("node.npm", "Node.js", 10, true),
                                             makeRow("node.npx", "Node.js", 20, false, false)},
                                            run.generation, {}));
    dashboard.record(model.publishScanBatch(LinuxScanBatch::commands,
                                            {makeRow("docker.dangling", "Docker", 5, false)},
                                            run.generation, {}));
    dashboard.record(model.publishScanBatch(LinuxScanBatch::inventory, {}, run.generation, {}));
    dashboard.record(model.publishScanBatch(LinuxScanBatch::projects, {}, run.generation, {}));

    // The outcome's rules are separate from the published rows: docker.dangling has a row but no
    // rule here, while project./p has a rule but no row. Rules end up in scanRules, rows in the
    // cache.
    ScanDashboardModel::ScanOutcome outcome;
    outcome.catalogRules = {makeRule("node.npm", "Node.js"), makeRule("node.npx", "Node.js")};
    outcome.projectRules = {makeRule("project./p", "Project Artifacts")};
    outcome.inventoryRules = {makeRule("custom.1", "Custom Folders")};
    outcome.downloadSpeed = DownloadSpeedSample{1e6, Date{1}};
    outcome.finishedAt = Date{900'000'000};
    ASSERT_TRUE(dashboard.record(model.finishScan(run.generation, outcome)));

    EXPECT_FALSE(model.state().scan.running);
    EXPECT_FALSE(model.state().scan.stale);
    EXPECT_EQ(model.state().lastScanAt, Date{900'000'000});
    EXPECT_EQ(model.state().displayedScanAt, Date{900'000'000});
    ASSERT_TRUE(model.state().downloadSpeed);
    EXPECT_EQ(model.state().downloadSpeed->bytesPerSecond, 1e6);
    std::vector<std::string> ruleIDs;
    for (const auto& rule : model.state().scanRules) {
        ruleIDs.push_back(rule.id);
    }
    // Catalog rules come first, then project, then inventory, in whatever order the outcome's
    // fields were filled.
    EXPECT_EQ(ruleIDs,
              (std::vector<std::string>{"node.npm", "node.npx", "project./p", "custom.1"}));
    const std::vector<scan_effect::SaveScanCache>& saved = dashboard.saves;
    // One save with three rows: two from the catalog, one from commands and none from the two
    // empty batches.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].home, "/home/test");
    EXPECT_EQ(saved[0].rows.size(), 3u);
    EXPECT_EQ(saved[0].savedAt, Date{900'000'000});
    // The finish asks for fresh estimates.
    ASSERT_EQ(dashboard.estimates.size(), 1u);
    // The request has to carry the state's current revision, or applyCleaningEstimates would drop
    // its figures.
    EXPECT_EQ(dashboard.estimates[0].revision, model.state().estimate.revision);
    // Nothing has answered the recorded request, so the estimate still counts as running.
    EXPECT_TRUE(model.state().estimate.running);
    EXPECT_EQ(dashboard.logLines,
              (std::vector<std::string>{"scan started cached=false",
                                        "scan complete categories=3 safeBytes=15",
                                        "scan detail category=node.npm bytes=10 risk=safe",
                                        "scan detail category=node.npx bytes=20 risk=caution",
                                        "scan detail category=docker.dangling bytes=5 risk=safe"}));
}

// The rows a finish hands to the cache come back at the next launch as
// stale rows, and that launch's scan starts from them.
TEST(ScanDashboardScanTest, TheFinishedRowsComeBackFromTheCacheAtTheNextLaunch) {
    // Declared outside the inner block, so the saved file outlives the first dashboard and is the
    // only thing the second one gets from it.
    testing::TempHome home;
    {
        RecordingDashboard dashboard;
        dashboard.model.services.home = home.home();
        dashboard.record(dashboard.model.startScan());
        auto& run = dashboard.scans[0];
        // A project row goes through the file as well, to show that its display data survives and
        // still places it in a group.
        const ProjectArtifact artifact(home.path("src/app/node_modules"), home.path("src/app"),
                                       home.path("src/app"));
        const FileScanRule projectRule("project." + artifact.path, "Project Artifacts",
                                       "node_modules", "hint", {artifact.path}, false, true,
                                       artifact);
        dashboard.record(dashboard.model.publishScanBatch(
            LinuxScanBatch::catalog, {makeRow("node.npm", "Node.js", 10, true)}, run.generation,
            {}));
        dashboard.record(
            dashboard.model.publishScanBatch(LinuxScanBatch::commands, {}, run.generation, {}));
        dashboard.record(
            dashboard.model.publishScanBatch(LinuxScanBatch::inventory, {}, run.generation, {}));
        dashboard.record(dashboard.model.publishScanBatch(
            LinuxScanBatch::projects, {FileScanSnapshot(projectRule, {artifact.path}, 7, false)},
            run.generation, {}));
        ScanDashboardModel::ScanOutcome outcome;
        // The recorder's clock stands at 800'000'000 here, the date the next launch is expected to
        // show.
        outcome.finishedAt = dashboard.clock;
        ASSERT_TRUE(dashboard.record(dashboard.model.finishScan(run.generation, outcome)));
        ASSERT_EQ(dashboard.saves.size(), 1u);
        const scan_effect::SaveScanCache& save = dashboard.saves[0];
        // The recorder keeps the save effect without performing it, so the test writes the file
        // from the effect's own values.
        LinuxScanCache::save(save.rows, save.savedAt, save.home);
    }
    const std::string file = LinuxScanCache::filePath(home.home());
    // The file is readable and writable by its owner alone, and the folder above it can be entered
    // by its owner alone.
    EXPECT_EQ(permissions(file), 0600);
    EXPECT_EQ(permissions(paths::parent(file)), 0700);

    RecordingDashboard next;
    // Load, prepare and apply follow one another as separate steps; only the last one touches the
    // model.
    next.model.applyCachedScan(
        ScanDashboardModel::prepareCachedScan(LinuxScanCache::load(home.home())));
    EXPECT_EQ(
        shownIDs(next.model),
        (std::vector<std::string>{"node.npm (cached)",
                                  "project." + home.path("src/app/node_modules") + " (cached)"}));
    EXPECT_EQ(next.model.state().displayedScanAt, Date{800'000'000});
    // The cached project row groups under its project through the display data.
    ASSERT_EQ(next.model.artifactGroups().size(), 1u);
    EXPECT_EQ(next.model.artifactGroups()[0].id, home.path("src/app"));
    next.record(next.model.startScan());
    EXPECT_EQ(next.logLines, (std::vector<std::string>{"scan started cached=true"}));
    // The mark on node.npm has passed through the publish, the save, the load and the new run
    // without being lost.
    EXPECT_EQ(next.scans.at(0).selection().at("node.npm"), true);
}

// Each batch is published, yet none has a row. The finish must still be accepted and logged, with
// no detail lines even though verbose logging is on.
TEST(ScanDashboardScanTest, AnEmptyScanLogsOnlyItsCompletion) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    model.stateForTesting().verboseLogging = true;
    dashboard.record(model.startScan());
    auto& run = dashboard.scans[0];
    for (LinuxScanBatch batch : kAllLinuxScanBatches) {
        dashboard.record(model.publishScanBatch(batch, {}, run.generation, {}));
    }
    ScanDashboardModel::ScanOutcome outcome;
    outcome.finishedAt = dashboard.clock;
    ASSERT_TRUE(dashboard.record(model.finishScan(run.generation, outcome)));
    EXPECT_EQ(dashboard.logLines.back(), "scan complete categories=0 safeBytes=0");
    // The start line and the completion line.
    EXPECT_EQ(dashboard.logLines.size(), 2u);
    // No rules measured: the estimate is not computed.
    EXPECT_TRUE(dashboard.estimates.empty());
}

// A missing cache and one without rows both become a prepared scan that applyCachedScan ignores.
// The second half applies a real one to the same model, to show that the first two calls did not
// stand in its way.
TEST(ScanDashboardScanTest, AnEmptyOrMissingCacheChangesNothing) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    model.applyCachedScan(ScanDashboardModel::prepareCachedScan(std::nullopt));
    model.applyCachedScan(ScanDashboardModel::prepareCachedScan(LinuxCachedScan{}));
    EXPECT_TRUE(model.state().snapshots.empty());
    // The stale flag in particular must stay down: set without rows, it would mark an empty screen
    // as outdated.
    EXPECT_FALSE(model.state().scan.stale);
    EXPECT_FALSE(model.state().displayedScanAt);

    LinuxCachedScan cached;
    cached.savedAt = Date{100};
    cached.snapshots = {LinuxCachedSnapshot(makeRule("node.npm", "Node.js"), {}, 1, true)};
    // No row has this ID. The display data is taken over whole, not filtered by the rows.
    cached.projectMeta["project.x"] = LinuxProjectDisplay{};
    model.applyCachedScan(ScanDashboardModel::prepareCachedScan(cached));
    EXPECT_EQ(shownIDs(model), (std::vector<std::string>{"node.npm (cached)"}));
    EXPECT_TRUE(model.state().scan.stale);
    EXPECT_EQ(model.state().displayedScanAt, Date{100});
    EXPECT_EQ(model.state().snapshots.projectMeta().count("project.x"), 1u);
    // A loaded scan sets the date on display but not lastScanAt, so the rescan loop still sees a
    // model that has finished no scan.
    EXPECT_EQ(model.state().lastScanAt, ScanDashboardModel::kDistantPast);
}

// The launch prepares a saved scan where it reads it: shown, the model keeps
// what was derived off the main thread, and it is what the model would have
// derived from the rows itself.
TEST(ScanDashboardScanTest, ACachedScanPreparedAheadShowsAsTheModelWouldDeriveIt) {
    // Builds a new scan at every call, because preparing one moves its rows out. Both dashboards
    // thus start from equal data that they do not share.
    auto cachedScan = [] {
        LinuxCachedScan cached;
        cached.savedAt = Date{100};
        // Records the display data and returns the row together. The rule itself gets no artifact,
        // so the grouping has to rely on projectMeta.
        auto project = [&cached](const std::string& root, const std::string& folder,
                                 std::int64_t bytes, bool selected) {
            const std::string id = "project." + root + "/" + folder;
            cached.projectMeta[id] =
                LinuxProjectDisplay(ProjectArtifact(root + "/" + folder, root, root));
            return LinuxCachedSnapshot(
                FileScanRule(id, "Project Artifacts", folder, "hint", {root + "/" + folder}, false),
                {}, bytes, selected);
        };
        // Rows of one tool or project stand apart in the list, so neither the index by tool nor
        // the grouping can pass by joining neighbours only.
        cached.snapshots = {
            LinuxCachedSnapshot(makeRule("node.npm", "Node.js"), {}, 5 * testing::kGB, true),
            project("/p/web", "node_modules", 300, true),
            LinuxCachedSnapshot(makeRule("docker.dangling", "Docker"), {}, 2 * testing::kGB, true),
            project("/p/api", "target", 700, false),
            LinuxCachedSnapshot(makeRule("docker.images", "Docker", false), {}, 3 * testing::kGB,
                                false),
            project("/p/web", "dist", 50, false),
        };
        return cached;
    };
    RecordingDashboard ahead;
    ScanDashboardModel::PreparedScan prepared = ScanDashboardModel::prepareCachedScan(cachedScan());
    ASSERT_TRUE(prepared.tools && prepared.groups);
    // Kept before the prepared scan is moved away, to compare with what the model returns later.
    const auto tools = prepared.tools;
    const auto groups = prepared.groups;
    ahead.model.applyCachedScan(std::move(prepared));
    // Pointers are compared, not contents: an equal index or grouping built again by the model
    // would fail here.
    EXPECT_EQ(ahead.model.toolRows(), tools);
    EXPECT_EQ(ahead.model.projectGroups(), groups);

    RecordingDashboard own;  // derives them itself, from the same rows
    own.model.applyCachedScan(
        ScanDashboardModel::prepareCachedScan(std::optional<LinuxCachedScan>(cachedScan())));
    EXPECT_EQ(shownIDs(ahead.model), shownIDs(own.model));
    EXPECT_EQ(ahead.model.toolNames(), own.model.toolNames());
    // The last name belongs to no row, so the answers for an unknown tool are compared too.
    for (const std::string tool : {"Node.js", "Docker", "Project Artifacts", "none"}) {
        EXPECT_EQ(ahead.model.toolSizes(tool), own.model.toolSizes(tool)) << tool;
        EXPECT_EQ(ahead.model.toolTriState(tool), own.model.toolTriState(tool)) << tool;
    }
    EXPECT_EQ(ahead.model.totals().selectedBytes, own.model.totals().selectedBytes);
    EXPECT_EQ(ahead.model.totals().totalBytes, own.model.totals().totalBytes);
    ASSERT_EQ(ahead.model.artifactGroups().size(), 2u);
    // /p/api with 700 bytes stands before /p/web with 300 + 50 = 350.
    EXPECT_EQ(ahead.model.artifactGroups()[0].id, "/p/api");
    // Build bytes are target and dist, 700 + 50 = 750, and dependency bytes are the 300 of
    // node_modules. Of the three project rows only that last one is selected.
    EXPECT_EQ(groups->buildBytes, 750);
    EXPECT_EQ(groups->dependencyBytes, 300);
    EXPECT_EQ(groups->selected, 1);
    EXPECT_EQ(ahead.model.projectGroups()->largestBytes, own.model.projectGroups()->largestBytes);
    EXPECT_EQ(ahead.model.state().displayedScanAt, Date{100});
    EXPECT_EQ(ahead.model.state().snapshots.projectMeta().size(), 3u);
}

// Project rows as the scan measures them: count projects of one or two
// artifacts each, some selected.
std::vector<FileScanSnapshot> projectBatch(int count, const std::string& root = "/p") {
    std::vector<FileScanSnapshot> rows;
    for (int i = 0; i < count; ++i) {
        const std::string project = root + "/project-" + std::to_string(i);
        for (const char* folder : {"node_modules", "dist"}) {
            // Every third project, counting from 0, gets a dist folder as well: 5 projects give 5
            // + 2 = 7 rows, 20 give 27 and 40 give 54.
            if (std::string(folder) == "dist" && i % 3 != 0) {
                continue;
            }
            const ProjectArtifact artifact(project + "/" + folder, project, project);
            // Sizes run from 4096 to 7 * 4096 bytes and repeat every seven projects. Every fourth
            // project is selected, starting with 0, with all of its rows.
            rows.emplace_back(LinuxProjectCatalog::rule(artifact, std::nullopt),
                              std::vector<std::string>{artifact.path}, 4096 * (1 + i % 7),
                              i % 4 == 0);
        }
    }
    return rows;
}

// The groups' rows and figures, to hold two groupings against each other.
std::vector<std::string> groupsOf(const ScanDashboardModel& model) {
    // One line for each group with a star after each selected row, then a last line of totals.
    // Differences in order, membership, selection or sums all show as a plain string difference.
    std::vector<std::string> out;
    const auto groups = model.projectGroups();
    for (const auto& group : groups->groups) {
        std::string line = group.id + ":";
        for (const auto& row : group.rows) {
            line += " " + row.id() + (row.isSelected() ? "*" : "");
        }
        out.push_back(line);
    }
    out.push_back(std::to_string(groups->selected) + "/" + std::to_string(groups->selectable) +
                  " " + std::to_string(groups->buildBytes) + " " +
                  std::to_string(groups->dependencyBytes));
    return out;
}

// The window groups a project batch where it comes, off the main thread:
// published, those groups and display data are what the model shows and
// keeps through the finish, as it would have grouped the rows itself. Groups
// made of rows the publish shows otherwise (a row unselected for a restored
// path) are made again.
TEST(ScanDashboardScanTest, AProjectBatchPreparedAheadIsShownAsTheModelWouldGroupIt) {
    // Runs the comparison twice: once with nothing restored, where the prepared groups fit, and
    // once with a restore that makes one of their rows wrong.
    for (const bool restoredInside : {false, true}) {
        RecordingDashboard ahead;
        RecordingDashboard own;
        // Both dashboards go through the same launch and start, so any later difference comes from
        // the prepared batch alone.
        for (RecordingDashboard* dashboard : {&ahead, &own}) {
            dashboard->model.applyCachedScan(
                ScanDashboardModel::prepareCachedScan(std::optional<LinuxCachedScan>([] {
                    LinuxCachedScan cached;
                    cached.savedAt = Date{100};
                    for (const auto& row : projectBatch(5)) {
                        // The artifact is taken out of the rule and its data put into projectMeta,
                        // so the cached rows are grouped by display data.
                        FileScanRule rule = row.rule();
                        cached.projectMeta[rule.id] = LinuxProjectDisplay(*rule.projectArtifact);
                        rule.projectArtifact.reset();
                        cached.snapshots.emplace_back(rule, row.paths(), row.sizeBytes(), true);
                    }
                    return cached;
                }())));
            dashboard->record(dashboard->model.startScan());
            // project-4 is among the selected projects (4 % 4 is 0), so the restore really takes a
            // mark away. With a project that was not selected, the prepared groups would still
            // match and the second round would prove nothing.
            if (restoredInside) {  // while the scan runs: its rows may still hold it
                dashboard->record(dashboard->model.restored({"/p/project-4/node_modules/x"}));
            }
        }
        const std::vector<FileScanSnapshot> rows = projectBatch(40);
        ScanDashboardModel::PreparedBatch prepared = ScanDashboardModel::prepareBatch(rows);
        ASSERT_TRUE(prepared.groups && prepared.displays);
        // Held here because the prepared batch is moved into the publish; the checks below need
        // the original objects for comparison.
        const auto groups = prepared.groups;
        const auto displays = prepared.displays;
        // The other batches are published empty first, so the project batch comes last and
        // completes the screen.
        for (LinuxScanBatch batch :
             {LinuxScanBatch::catalog, LinuxScanBatch::commands, LinuxScanBatch::inventory}) {
            ahead.record(ahead.model.publishScanBatch(batch, {}, ahead.scans[0].generation, {}));
            own.record(own.model.publishScanBatch(batch, {}, own.scans[0].generation, {}));
        }
        ahead.record(ahead.model.publishScanBatch(
            LinuxScanBatch::projects, rows, ahead.scans[0].generation, {}, std::move(prepared)));
        // Without a prepared batch the model makes the display data and groups from the rows
        // itself, which gives the result to measure the other one by.
        own.record(own.model.publishScanBatch(LinuxScanBatch::projects, rows,
                                              own.scans[0].generation, {}));
        EXPECT_EQ(groupsOf(ahead.model), groupsOf(own.model)) << restoredInside;
        // The very object prepared is kept when nothing was restored, and must be replaced when a
        // row lost its selection.
        EXPECT_EQ(ahead.model.projectGroups() == groups, !restoredInside);
        // Display data does not depend on the selection, so the prepared object is kept in both
        // rounds; the addresses are compared.
        EXPECT_EQ(&ahead.model.state().snapshots.projectMeta(), displays.get());
        EXPECT_EQ(ahead.model.state().snapshots.projectMeta(),
                  own.model.state().snapshots.projectMeta());
        // The earlier scan's rows have left with their display data.
        EXPECT_EQ(own.model.state().snapshots.projectMeta().size(), rows.size());

        // Taken before the finish, to show that finishScan neither regroups the rows nor replaces
        // their display data.
        const auto shown = ahead.model.projectGroups();
        ahead.record(ahead.model.finishScan(ahead.scans[0].generation, {}));
        own.record(own.model.finishScan(own.scans[0].generation, {}));
        EXPECT_EQ(ahead.model.projectGroups(), shown);
        EXPECT_EQ(&ahead.model.state().snapshots.projectMeta(), displays.get());
        EXPECT_EQ(groupsOf(ahead.model), groupsOf(own.model));
    }
}

// A launch's transitions and what a render reads of them, beside more and
// more saved project rows, cost the main thread a number of allocations that
// does not grow with them: the rows, their display data and groups are
// shared or made off the main thread (the project batch as the window
// prepares it), never copied or made again per row.
TEST(ScanDashboardScanTest, ALaunchBesideThousandsOfProjectsAllocatesAlikeOnTheMainThread) {
    // Plays one launch beside the given number of saved projects and returns the allocations made
    // inside the counted block. Everything built before that block, the prepared scan and batch
    // included, stands for work done elsewhere.
    auto launch = [](int projects) {
        RecordingDashboard dashboard;
        ScanDashboardModel& model = dashboard.model;
        LinuxCachedScan cached;
        cached.savedAt = Date{100};
        // A root of its own keeps these IDs apart from the rows found under /p, so no saved
        // project row is found again.
        for (const auto& row : projectBatch(projects, "/saved")) {
            FileScanRule rule = row.rule();
            cached.projectMeta[rule.id] = LinuxProjectDisplay(*rule.projectArtifact);
            rule.projectArtifact.reset();
            cached.snapshots.emplace_back(rule, row.paths(), row.sizeBytes(), row.isSelected());
        }
        cached.snapshots.emplace_back(makeRule("node.npm", "Node.js"), std::vector<std::string>{},
                                      10, true);
        model.applyCachedScan(ScanDashboardModel::prepareCachedScan(std::move(cached)));
        // The batch has the same 20 projects whatever the launch's size, so what it costs is equal
        // in both runs.
        const std::vector<FileScanSnapshot> found = projectBatch(20);
        ScanDashboardModel::PreparedBatch prepared = ScanDashboardModel::prepareBatch(found);
        std::vector<FileScanSnapshot> catalog = {makeRow("node.npm", "Node.js", 12, true),
                                                 makeRow("go.build", "Go", 30, false)};
        // Called between the transitions, so that an index or grouping put off until its first
        // read would be counted as well.
        auto rendered = [&model] {
            EXPECT_TRUE(model.toolRows());
            EXPECT_TRUE(model.projectGroups());
            model.totals();
        };
        std::size_t allocations = 0;
        {
            // The guard lives until the closing brace of this block; the check and the return
            // after it are not counted.
            const testing::CountedAllocations counting(allocations);
            rendered();
            dashboard.record(model.startScan());
            const std::int64_t generation = dashboard.scans.at(0).generation;
            // nullopt would mean the scan is no longer current; an empty list stands in so that
            // record can take it.
            dashboard.record(
                model.scanInventoryRead(generation, {}).value_or(ScanDashboardEffects{}));
            // An initializer list's elements are copied into the vector, the catalog rows
            // included. That cost is the same in both launches and does not affect the comparison.
            for (auto& [batch, rows] :
                 std::vector<std::pair<LinuxScanBatch, std::vector<FileScanSnapshot>>>{
                     {LinuxScanBatch::catalog, std::move(catalog)},
                     {LinuxScanBatch::commands, {}},
                     {LinuxScanBatch::inventory, {}}}) {
                dashboard.record(model.publishScanBatch(batch, std::move(rows), generation, {}));
                rendered();
            }
            dashboard.record(model.publishScanBatch(LinuxScanBatch::projects, found, generation, {},
                                                    std::move(prepared)));
            rendered();
            dashboard.record(model.finishScan(generation, {}));
            rendered();
        }
        // 27 rows: the project batch has replaced all the saved project rows, so the launch did go
        // through the full merge.
        EXPECT_EQ(model.projectRows().size(), found.size());
        return allocations;
    };
    // 300 projects make 300 + 100 = 400 rows, and 3,000 make 4,000. A single allocation for each
    // row would already put the second count 3,600 above the first, far beyond the allowed 50.
    const std::size_t few = launch(300);
    const std::size_t many = launch(3000);
    // Each saved row costs a few allocations wherever it is copied or
    // grouped: 2,700 more projects hold about 3,600 more rows.
    EXPECT_LT(many, few + 50) << few << " allocations beside 300 projects";
}

TEST(ScanDashboardScanTest, TheFooterSumsTheHistoryAndAnUnreadableOneCountsAsEmpty) {
    testing::TempHome home;
    ScanDashboardModel::FooterFigures empty = LinuxDashboardSession::loadFooter(home.home());
    // Read from the real disk, so the test can only ask that there is a value, not which one.
    EXPECT_TRUE(empty.freeDiskBytes.has_value());
    EXPECT_EQ(empty.totalSavedBytes, 0);
    EXPECT_FALSE(empty.lastCleanRecord);

    CleanupRecord record;
    record.id = Uuid::random();
    record.date = Date{800'000'000};
    CleanupRecord::Item item;
    item.id = Uuid::random();
    item.categoryID = "node.npm";
    item.categoryName = "npm Cache";
    item.originalPath = home.path(".npm/_cacache");
    item.estimatedBytes = 4096;
    // A trashed item counts towards the saved total with its estimated size, which gives the 4096
    // below.
    item.state = CleanupRecord::State::trashed;
    record.items = {item};
    LinuxCleanHistory::save(record, home.home());
    ScanDashboardModel::FooterFigures figures = LinuxDashboardSession::loadFooter(home.home());
    EXPECT_EQ(figures.totalSavedBytes, 4096);
    ASSERT_TRUE(figures.lastCleanRecord);
    EXPECT_EQ(figures.lastCleanRecord->id, record.id);

    // A lone brace is not valid JSON. One such file beside the good record makes the whole history
    // count as empty: the total falls to 0 instead of staying at 4096.
    testing::writeFile(LinuxCleanHistory::directory(home.home()) + "/broken.json", "{");
    ScanDashboardModel::FooterFigures broken = LinuxDashboardSession::loadFooter(home.home());
    EXPECT_EQ(broken.totalSavedBytes, 0);
    EXPECT_FALSE(broken.lastCleanRecord);

    RecordingDashboard dashboard;
    // Uses the figures read before the broken file was added.
    dashboard.model.applyFooter(figures);
    EXPECT_EQ(dashboard.model.state().totalSavedBytes, 4096);
    EXPECT_EQ(dashboard.model.state().freeDiskBytes, figures.freeDiskBytes);
}

// The loop's passes come every 30 seconds; the clock is the model's own.
TEST(ScanDashboardScanTest, TheRescanLoopStartsAScanOneIntervalAfterTheLastFinished) {
    struct Case {
        std::string name;
        std::int64_t interval;
        bool cleaning;
        std::vector<double> startsAt;  // seconds after the launch scan finished
    };
    // Passes come at +23, +53, …: the first at or after +300 is +323; that
    // scan ends at +343, so the next is due at +643 and starts at +653.
    const std::vector<Case> cases = {
        {"five minutes", 5, false, {323, 653}},
        {"never by itself", 0, false, {}},
        {"not while a cleanup runs", 5, true, {}},
    };
    for (const auto& c : cases) {
        RecordingDashboard dashboard;
        ScanDashboardModel& model = dashboard.model;
        model.stateForTesting().rescanIntervalMinutes = c.interval;
        // The last finish lies 7 seconds off the 30-second grid of passes, so a scan cannot start
        // exactly when it falls due and has to wait for the next pass.
        const Date finished{800'000'007};
        model.stateForTesting().lastScanAt = finished;
        // A cleanup set here lasts for the whole case, so no pass may start a scan however late it
        // comes.
        if (c.cleaning) {
            model.cleanupPhaseForTesting() = cleanup_phase::Running{};
        }
        std::vector<double> starts;
        // Passes at 30 s steps from a start 7 s before the finish.
        for (double t = -7 + 30; t <= 700; t += ScanDashboardModel::kRescanPassSeconds) {
            dashboard.clock = Date{finished.sinceReferenceDate + t};
            // startScan returns no value that tells a start from a refusal, so a start is
            // recognised by the number of recorded scans going up.
            const std::size_t before = dashboard.scans.size();
            dashboard.record(model.rescanPass(dashboard.clock));
            if (dashboard.scans.size() > before) {
                starts.push_back(t);
                // The scan finishes 20 s later, before the next pass.
                model.stateForTesting().scan.running = false;
                // The second scan, started at +653, ends at +673. A third would be due at +973,
                // past the loop's end, so two starts are expected.
                model.stateForTesting().lastScanAt = Date{dashboard.clock.sinceReferenceDate + 20};
            }
        }
        EXPECT_EQ(starts, c.startsAt) << c.name;
    }
}

// A new model has kDistantPast as its last finish and an interval above 0 by default, so the first
// pass is due at once. The second pass must add no scan.
TEST(ScanDashboardScanTest, TheFirstPassAfterLaunchStartsAScanWhenNoneRan) {
    RecordingDashboard dashboard;
    dashboard.record(dashboard.model.rescanPass(dashboard.clock));
    EXPECT_EQ(dashboard.scans.size(), 1u);
    dashboard.record(dashboard.model.rescanPass(dashboard.clock));  // the scan still runs
    EXPECT_EQ(dashboard.scans.size(), 1u);
}

// The history watch asks for a scan only when the history moved on from the
// one the rows were measured with, and only when a scan could start.
TEST(ScanDashboardScanTest, AChangedHistoryReloadsTheFooterAndScansWhenNothingRuns) {
    using Stamp = ScanDashboardModel::HistoryStamp;
    // The two stamps differ in their second value alone, which has to be enough to count as a
    // change.
    const Stamp measured{true, 7};
    const Stamp later{true, 8};
    // scanned tells whether an earlier finish left a stamp; the next three flags each stand for a
    // state in which a scan may not start.
    struct Case {
        const char* name;
        bool scanned, scanning, cleaning, warning;
        Stamp now;
        bool scans;
    };
    // The last three cases repeat the first with one blocking state added, so each shows that its
    // state alone is enough to refuse. In the second case a default stamp, for a folder that is
    // gone, also differs from the measured one.
    const std::vector<Case> cases = {
        {"a record came or changed", true, false, false, false, later, true},
        {"the folder went", true, false, false, false, Stamp{}, true},
        {"unchanged", true, false, false, false, measured, false},
        {"no scan finished yet", false, false, false, false, later, false},
        {"a scan runs", true, true, false, false, later, false},
        {"a clean-up runs (it rescans at its end)", true, false, true, false, later, false},
        {"the selection warning is open", true, false, false, true, later, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDashboard dashboard;
        if (c.scanned) {
            dashboard.model.stateForTesting().scannedHistory = measured;
        }
        dashboard.model.stateForTesting().scan.running = c.scanning;
        if (c.cleaning) {
            dashboard.model.cleanupPhaseForTesting() = cleanup_phase::Running{};
        }
        if (c.warning) {
            dashboard.model.stateForTesting().selectionWarning = std::vector<std::string>{};
        }
        // record is false for nullopt, so this checks that a refusal says nothing changed rather
        // than returning an empty list.
        EXPECT_EQ(dashboard.record(dashboard.model.historyChanged(c.now)), c.scans);
        EXPECT_EQ(dashboard.scans.size(), c.scans ? 1u : 0u);
        // The footer is reloaded together with the scan or not at all.
        EXPECT_EQ(dashboard.footers, c.scans ? 1 : 0);
    }

    // The scan's finish takes the history it started with and the free space.
    RecordingDashboard dashboard;
    dashboard.model.stateForTesting().scannedHistory = measured;
    // The stored stamp is still the old one after this call; only the finish below replaces it.
    ASSERT_TRUE(dashboard.record(dashboard.model.historyChanged(later)));
    ScanDashboardModel::ScanOutcome outcome;
    outcome.history = later;
    outcome.freeDiskBytes = 5'000;
    ASSERT_TRUE(
        dashboard.record(dashboard.model.finishScan(dashboard.scans.back().generation, outcome)));
    EXPECT_EQ(dashboard.model.state().scannedHistory, later);
    EXPECT_EQ(dashboard.model.state().freeDiskBytes, 5'000);
    // The same stamp no longer counts as a change. If the finish did not store it, every check
    // would start another scan.
    EXPECT_FALSE(dashboard.model.historyChanged(later));
}

// The stamp has to change when the records do and stay equal otherwise, since historyChanged
// starts a scan on any difference.
TEST(ScanDashboardScanTest, TheHistoryStampFollowsItsFolder) {
    testing::TempHome home;
    const auto none = LinuxDashboardSession::readHistoryStamp(home.home());
    EXPECT_FALSE(none.exists);
    CleanupRecord record;
    LinuxCleanHistory::save(record, home.home());
    const auto saved = LinuxDashboardSession::readHistoryStamp(home.home());
    EXPECT_TRUE(saved.exists);
    EXPECT_NE(saved, none);
    // Two reads with nothing changed between them must be equal, or the watch would rescan without
    // cause.
    EXPECT_EQ(LinuxDashboardSession::readHistoryStamp(home.home()), saved);
    // Reading the history writes summaries beside the records: no change.
    ASSERT_EQ(LinuxCleanHistory::loadSummaries(home.home()).size(), 1u);
    // Shows that the summary file really was written; without it the equality that follows would
    // prove nothing.
    ASSERT_TRUE(std::filesystem::exists(LinuxCleanHistory::directory(home.home()) + "/" +
                                        record.id.string() + ".summary"));
    EXPECT_EQ(LinuxDashboardSession::readHistoryStamp(home.home()), saved);
    // A record replaced in place, as a restore does, is seen too.
    record.items.push_back(CleanupRecord::Item{});
    // The record keeps its ID, so this rewrites the existing one instead of adding another beside
    // it.
    LinuxCleanHistory::save(record, home.home());
    EXPECT_NE(LinuxDashboardSession::readHistoryStamp(home.home()), saved);
}

}  // namespace
}  // namespace quorvel
