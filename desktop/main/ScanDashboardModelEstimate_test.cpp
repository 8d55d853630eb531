/*
 * Checks how the dashboard's clean-up figures are requested, computed, applied and turned into a
 * notification. The model answers a refresh, a selection change or a finished scan with a request
 * numbered by revision, which RecordingDashboard collects.
 * LinuxDashboardSession::computeCleaningEstimates turns such a request into figures, and
 * applyCleaningEstimates accepts them only while their revision is still the newest. Some tests
 * feed in made-up figures to check the model alone, while those that plan real folders run in a
 * temporary home inside a private process table. The last two follow the notification from the
 * applied figures to its delivery.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/main/ScanDashboardTesting.hpp"
#include "linux/automation/LinuxBackgroundScan.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "linux/scan/LinuxScanEngine.hpp"
#include "linux/session/LinuxDashboardSession.hpp"
#include "platform/Paths.hpp"
#include "tests/support/PrivateProcessTable.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::kGB;
using testing::makeRow;
using testing::makeRule;
using testing::RecordingDashboard;

// A model whose last scan finished with the given rows.
void finishedWith(ScanDashboardModel& model, const std::vector<FileScanSnapshot>& rows,
                  std::vector<FileScanRule> rules) {
    // Writes the state directly instead of going through startScan, publishScanBatch and
    // finishScan. No estimate is asked for on the way, so the first refresh a test makes gets
    // revision 1.
    model.stateForTesting().snapshots.assign(rows.begin(), rows.end());
    // An empty rule list counts as no finished scan, and the model then refuses to estimate. A
    // test that wants its request accepted must therefore pass at least one rule, even when it has
    // no rows.
    model.stateForTesting().scanRules = std::move(rules);
    model.stateForTesting().scan.stale = false;
    model.stateForTesting().scan.running = false;
}

TEST(ScanDashboardEstimateTest, OnlyTheLatestRequestWritesItsFigures) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    model.stateForTesting().rescanIntervalMinutes = 0;  // no notification in this test
    finishedWith(model, {makeRow("node.npm", "Node.js", 1, true)},
                 {makeRule("node.npm", "Node.js")});

    // Two requests go out before any figures come back. Revision 1 is thus already out of date
    // when its result arrives, which is the overlap this test needs.
    dashboard.record(model.refreshCleaningEstimates());
    dashboard.record(model.refreshCleaningEstimates());
    ASSERT_EQ(dashboard.estimates.size(), 2u);
    EXPECT_EQ(dashboard.estimates[0].revision, 1);
    EXPECT_EQ(dashboard.estimates[1].revision, 2);
    EXPECT_TRUE(model.state().estimate.running);

    // The values are, in order, the revision, the selected bytes, the Quick Clean bytes, those
    // same bytes by category, and the unavailable selected bytes. Every figure differs between the
    // two, so a mix of both results would show up in the checks below.
    ScanDashboardModel::CleaningEstimate first{1, 10, 20, {{"node.npm", 20}}, 30};
    ScanDashboardModel::CleaningEstimate second{2, 11, 21, {{"node.npm", 21}}, 31};
    // A false return means the figures were dropped. The running flag has to stay set, because the
    // request with revision 2 is still unanswered.
    EXPECT_FALSE(dashboard.record(model.applyCleaningEstimates(first)));
    EXPECT_EQ(model.state().selectedReadyBytes, 0);
    EXPECT_TRUE(model.state().estimate.running);
    EXPECT_TRUE(dashboard.record(model.applyCleaningEstimates(second)));
    EXPECT_EQ(model.state().selectedReadyBytes, 11);
    EXPECT_EQ(model.state().quickReadyBytes, 21);
    EXPECT_EQ(model.state().quickReadyByCategory,
              (std::map<std::string, std::int64_t>{{"node.npm", 21}}));
    EXPECT_EQ(model.state().unavailableSelectedBytes, 31);
    EXPECT_FALSE(model.state().estimate.running);
    // Arriving late, the first changes nothing either.
    EXPECT_FALSE(dashboard.record(model.applyCleaningEstimates(first)));
    EXPECT_EQ(model.state().selectedReadyBytes, 11);
}

TEST(ScanDashboardEstimateTest, ARequestIsRefusedUntilAScanHasFinishedWithFreshRows) {
    struct Case {
        std::string name;
        bool noRules;
        bool stale;
        bool scanning;
    };
    // Each case breaks exactly one of the conditions for estimating: rules from a finished scan,
    // rows that are not stale, and no scan in progress.
    for (const auto& c : std::vector<Case>{{"no finished scan", true, false, false},
                                           {"cached rows", false, true, false},
                                           {"a scan runs", false, false, true}}) {
        RecordingDashboard dashboard;
        ScanDashboardModel& model = dashboard.model;
        finishedWith(model, {makeRow("node.npm", "Node.js", 1, true)},
                     {makeRule("node.npm", "Node.js")});
        dashboard.record(model.refreshCleaningEstimates());  // accepted, still being computed
        // A marker value that no request or result here produces. If it is still 5 at the end,
        // neither the refused request nor the late result touched the figure.
        model.stateForTesting().selectedReadyBytes = 5;
        if (c.noRules) {
            model.stateForTesting().scanRules = {};
        }
        model.stateForTesting().scan.stale = c.stale;
        model.stateForTesting().scan.running = c.scanning;
        // The selection change asks for new figures, but the state set above makes the model
        // refuse.
        dashboard.record(model.applySelection({"node.npm"}, false));
        // The revision moves from 1 to 2 even though no second request is handed out. That is what
        // shuts out the result of revision 1, which was computed for a selection that no longer
        // holds.
        EXPECT_EQ(model.state().estimate.revision, 2) << c.name;
        EXPECT_EQ(dashboard.estimates.size(), 1u) << c.name;
        EXPECT_EQ(model.state().selectedReadyBytes, 5) << c.name;
        // The earlier request no longer owns the figures, and the refused one
        // leaves estimating as it was.
        EXPECT_FALSE(dashboard.record(model.applyCleaningEstimates({1, 1, 1, {}, 1}))) << c.name;
        EXPECT_TRUE(model.state().estimate.running) << c.name;
    }
}

TEST(ScanDashboardEstimateTest, ARequestCarriesOnlyMeasuredRowsWithUncleanableOnesUnselected) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    // The roots are one text separated by semicolons. The request must carry them split and
    // without the space after the separator, as checked below.
    model.stateForTesting().projectRootPathsText = "~/src; ~/work";
    finishedWith(model, {makeRow("java.maven", "Java", 1, true), makeRow("node.npm", "N", 1, true)},
                 {makeRule("node.npm", "N")});
    model.stateForTesting().snapshots.push_back(
        LinuxCachedSnapshot(makeRule("python.pip", "Python"), {}, 1, true));
    dashboard.record(model.refreshCleaningEstimates());
    ASSERT_EQ(dashboard.estimates.size(), 1u);
    const auto& request = dashboard.estimates[0];
    // Three rows went in and two come out: the LinuxCachedSnapshot is left out, while the
    // java.maven row stays in the list but loses its selection. The order of the remaining rows is
    // kept, which the index checks rely on.
    ASSERT_EQ(request.rows.size(), 2u);
    EXPECT_FALSE(request.rows[0].isSelected());
    EXPECT_TRUE(request.rows[1].isSelected());
    EXPECT_EQ(request.projectRoots, (std::vector<std::string>{"~/src", "~/work"}));
    EXPECT_EQ(request.home, "/home/test");
}

// The figures come from the clean-up planner working on real folders.
TEST(ScanDashboardEstimateTest, FiguresComeFromThePlansCommandRowsAndRefusals) {
    // The planner refuses caches of tools that run; the machine's own node
    // and python processes must not decide the figures.
    testing::inPrivateProcessTable([] {
        testing::TempHome home;
        home.write(".npm/_cacache/index", std::string(20000, 'n'));
        home.write(".cache/pip/wheels/a.whl", std::string(50000, 'p'));
        home.write("custom/big.bin", std::string(30000, 'c'));
        const Environment environment = processEnvironment();
        const std::vector<FileScanRule> catalog = LinuxCatalog::rules(environment);
        // Only the npm and pip folders match the catalog here. The custom folder matches no
        // catalog rule, so its row is added by hand below.
        std::vector<FileScanSnapshot> rows = LinuxScanEngine::scan(catalog, {});
        ASSERT_EQ(rows.size(), 2u);
        const std::int64_t measured = rows[0].sizeBytes() + rows[1].sizeBytes();
        const FileScanRule custom =
            makeRule("custom.big", "Custom Folders", true, true, {"~/custom"});
        // The size is stated here, not measured, so the expected unavailable bytes below have to
        // use the same 32768.
        rows.push_back(FileScanSnapshot(custom, {home.path("custom")}, 32768, true));
        rows.push_back(makeRow("docker.dangling", "Docker", 5000, true));

        // Each call builds its own dashboard, so exactly one request is expected however many
        // estimates ran before. The figures are computed directly and never applied to the model.
        auto estimate = [&](const std::vector<FileScanSnapshot>& shown,
                            const std::vector<FileScanRule>& rules) {
            RecordingDashboard dashboard;
            dashboard.model.services.home = home.home();
            dashboard.model.services.environment = environment;
            finishedWith(dashboard.model, shown, rules);
            dashboard.record(dashboard.model.refreshCleaningEstimates());
            EXPECT_EQ(dashboard.estimates.size(), 1u);
            return LinuxDashboardSession::computeCleaningEstimates(dashboard.estimates.at(0));
        };

        // The custom rule has to be among the allowed rules for the plan to count the custom row,
        // just as pip's rule is needed for pip further down.
        std::vector<FileScanRule> allRules = catalog;
        allRules.push_back(custom);
        const auto all = estimate(rows, allRules);
        // Quick Clean counts the catalog's safe caches only, never the custom folder.
        ASSERT_EQ(all.quickReadyByCategory.size(), 2u);
        const std::int64_t npm = all.quickReadyByCategory.at("node.npm");
        const std::int64_t pip = all.quickReadyByCategory.at("python.pip");
        // The tests fix only the bytes written, so the planned sizes are checked as lower bounds.
        // The exact checks that follow are built from the planned values themselves.
        EXPECT_GE(npm, 20000);
        EXPECT_GE(pip, 50000);
        EXPECT_EQ(all.quickReadyBytes, npm + pip);
        // The custom row's share has no figure of its own, so it is what remains of the selected
        // total after npm, pip and the 5000 bytes of the docker row are taken away.
        const std::int64_t customPlanned = all.selectedReadyBytes - npm - pip - 5000;
        EXPECT_GE(customPlanned, 30000);
        // What the plan does not free of the measured rows (the folders themselves
        // stay) is unavailable; the command row counts in full.
        EXPECT_EQ(all.unavailableSelectedBytes, measured + 32768 - npm - pip - customPlanned);

        // pip's rule is no longer among the allowed ones: its bytes become unavailable.
        std::vector<FileScanRule> withoutPip;
        for (const auto& rule : allRules) {
            if (rule.id != "python.pip") {
                withoutPip.push_back(rule);
            }
        }
        // Compared with the first estimate, exactly pip's planned bytes move: the selected figure
        // falls by them and the unavailable figure rises by them.
        const auto refused = estimate(rows, withoutPip);
        EXPECT_EQ(refused.selectedReadyBytes, npm + customPlanned + 5000);
        EXPECT_EQ(refused.unavailableSelectedBytes, measured + 32768 - npm - customPlanned);
        // Quick Clean does not depend on the allowed rules given to the model, so pip still counts
        // here.
        EXPECT_EQ(refused.quickReadyBytes, npm + pip);

        std::vector<FileScanSnapshot> unselected;
        for (const auto& row : rows) {
            unselected.push_back(row.selecting(false));
        }
        // With nothing selected, nothing can be unavailable either, so both selection figures are
        // zero. Quick Clean ignores the selection and keeps its full amount.
        const auto none = estimate(unselected, allRules);
        EXPECT_EQ(none.selectedReadyBytes, 0);
        EXPECT_EQ(none.unavailableSelectedBytes, 0);
        EXPECT_EQ(none.quickReadyBytes, npm + pip);
    });
}

// A request a newer one replaced plans nothing more: its figures would be
// dropped, and each selection change would otherwise walk the selection again
// beside the walks of the requests after it.
TEST(ScanDashboardEstimateTest, ASupersededRequestStopsPlanning) {
    testing::inPrivateProcessTable([] {
        testing::TempHome home;
        home.write(".npm/_cacache/index", std::string(20000, 'n'));
        const Environment environment = processEnvironment();
        const std::vector<FileScanRule> catalog = LinuxCatalog::rules(environment);
        RecordingDashboard dashboard;
        dashboard.model.services.home = home.home();
        dashboard.model.services.environment = environment;
        finishedWith(dashboard.model, LinuxScanEngine::scan(catalog, {}), catalog);
        // Both requests must exist before either is computed. Computing the first one straight
        // away would find it still the newest, and it would be planned in full.
        dashboard.record(dashboard.model.refreshCleaningEstimates());
        dashboard.record(dashboard.model.refreshCleaningEstimates());
        ASSERT_EQ(dashboard.estimates.size(), 2u);
        const auto superseded =
            LinuxDashboardSession::computeCleaningEstimates(dashboard.estimates[0]);
        const auto latest = LinuxDashboardSession::computeCleaningEstimates(dashboard.estimates[1]);
        // The newest request finds the npm bytes, which shows that the zeros of the older one come
        // from stopping early and not from an empty home.
        EXPECT_GE(latest.quickReadyBytes, 20000);
        EXPECT_GE(latest.selectedReadyBytes, 20000);
        EXPECT_EQ(superseded.quickReadyBytes, 0);
        EXPECT_EQ(superseded.selectedReadyBytes, 0);
    });
}

// The folders the estimates' plans list, from their planning threads.
class Listing {
public:
    // The returned function keeps a pointer to this object, so the Listing must outlive every
    // request that holds it. The result of paths::listFolder is passed on unchanged, so the plan
    // sees the same folders as without the recorder.
    std::function<std::optional<std::vector<std::string>>(const std::string&)> seam() {
        return [this](const std::string& folder) {
            // Planning threads may call this at the same time, and the set is not safe to change
            // without the lock. It is held during the listing too, so recorded listings run one
            // after another.
            std::lock_guard<std::mutex> lock(mutex_);
            listed_.insert(folder);
            return paths::listFolder(folder);
        };
    }
    // Hands over what was recorded and leaves the set empty, so each check sees only the folders
    // listed since the previous take.
    std::multiset<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(listed_, {});
    }

private:
    std::mutex mutex_;
    // A multiset, because a folder listed twice must be told apart from one listed once.
    std::multiset<std::string> listed_;
};

// A scan of rows with rules, published and finished as the window's scan
// task does it.
void scanned(RecordingDashboard& dashboard, std::vector<FileScanSnapshot> rows,
             std::vector<FileScanRule> rules) {
    dashboard.record(dashboard.model.startScan());
    // The batch and the end of the scan must both name the generation that startScan handed out.
    // It is read from the newest recorded scan, so the helper also works for a second scan on the
    // same dashboard.
    const std::int64_t generation = dashboard.scans.back().generation;
    ASSERT_TRUE(dashboard.record(dashboard.model.publishScanBatch(
        LinuxScanBatch::catalog, std::move(rows), generation, {})));
    ScanDashboardModel::ScanOutcome outcome;
    outcome.catalogRules = std::move(rules);
    // No refresh follows, since the scan itself leads the model to ask for an estimate. Callers go
    // straight on to estimateNewest, which takes that request.
    ASSERT_TRUE(dashboard.record(dashboard.model.finishScan(generation, std::move(outcome))));
}

// Computes the newest estimate the model asked for as the window does,
// listing through listing, checks its figures against one plan of the whole
// selection, and applies them.
void estimateNewest(RecordingDashboard& dashboard, Listing& listing, const std::string& step) {
    ASSERT_FALSE(dashboard.estimates.empty()) << step;
    // A copy, so replacing its folder listing leaves the recorded request as it was for the
    // comparison below.
    LinuxDashboardSession::EstimateRequest request = dashboard.estimates.back();
    request.listFolder = listing.seam();
    const auto figures = LinuxDashboardSession::computeCleaningEstimates(request);
    LinuxDashboardSession::EstimateRequest whole = dashboard.estimates.back();
    // Without the memo nothing planned earlier can be reused, so this plan covers the whole
    // selection. It also keeps the default listing, so its folders do not get into the ones the
    // steps check.
    whole.memo = nullptr;
    EXPECT_EQ(figures, LinuxDashboardSession::computeCleaningEstimates(whole)) << step;
    EXPECT_TRUE(dashboard.record(dashboard.model.applyCleaningEstimates(figures))) << step;
}

// After a scan, a selection change plans the rows whose selection changed
// and no other, the Quick Clean figure included; what was planned before
// counts as a plan of the whole selection would count it, nested rows and
// content two rows reach included. A new scan's rows are planned afresh.
TEST(ScanDashboardEstimateTest, ASelectionChangePlansOnlyTheRowsItChanged) {
    // The machine's own node and python processes must not refuse a row.
    testing::inPrivateProcessTable([] {
        testing::TempHome home;
        home.write(".npm/_cacache/index-v5/a", std::string(20000, 'n'));
        home.write(".cache/pip/wheels/a.whl", std::string(50000, 'p'));
        for (const char* project : {"alpha", "beta"}) {
            home.write(std::string("Projects/") + project + "/package.json", "{}");
            home.write(std::string("Projects/") + project + "/node_modules/x/index.js",
                       std::string(9000, 'x'));
        }
        home.write("Projects/beta/dist/bundle.js", std::string(7000, 'b'));
        home.write("stuff/outer/inner/deep.bin", std::string(30000, 'i'));
        home.write("stuff/outer/top.bin", std::string(10000, 'o'));
        // Left alone a while: what was planned of it holds until it changes.
        testing::backdate(home.root());
        const Environment environment = processEnvironment();
        // Returns the rows together with the rules they were measured by, because the model needs
        // both. The rules are rebuilt on each call, so the second scan shares no rows with the
        // first.
        auto measure = [&](const LinuxScanEngine::Selection& selection) {
            std::vector<FileScanRule> rules = LinuxCatalog::rules(environment);
            for (auto& rule : LinuxProjectCatalog::rules(home.home(), {}, {})) {
                rules.push_back(std::move(rule));
            }
            // These rules create the overlaps to be tested: custom.inner lies inside custom.outer,
            // and custom.npm covers the same folder as the catalog's node.npm row.
            for (const auto& [id, pattern] : std::vector<std::pair<std::string, std::string>>{
                     {"custom.outer", "~/stuff/outer"},
                     {"custom.inner", "~/stuff/outer/inner"},
                     {"custom.npm", "~/.npm/_cacache"}}) {
                rules.push_back(makeRule(id, "Custom Folders", false, true, {pattern}));
            }
            return std::make_pair(LinuxScanEngine::scan(rules, selection), rules);
        };
        RecordingDashboard dashboard;
        dashboard.model.services.home = home.home();
        dashboard.model.services.environment = environment;
        dashboard.model.stateForTesting().rescanIntervalMinutes = 0;  // no notification
        auto [rows, rules] = measure({});
        // Plans list folders by their resolved paths, so the expected names must start from the
        // resolved home or they would not match where the temporary home is reached through a
        // link.
        const std::string root = paths::resolveExistingPrefix(home.home());
        const std::string npm = root + "/.npm/_cacache";
        const std::string pip = root + "/.cache/pip";
        std::string alpha;
        // The id of the project row is looked up by its folder instead of being assumed. The beta
        // project is never selected, so listing its folders would break the exact comparisons
        // below.
        for (const auto& row : rows) {
            if (row.rule().projectArtifact &&
                row.rule().projectArtifact->path == root + "/Projects/alpha/node_modules") {
                alpha = row.id();
            }
        }
        ASSERT_FALSE(alpha.empty());
        scanned(dashboard, rows, rules);
        Listing listing;
        estimateNewest(dashboard, listing, "after the scan");
        // The selected Safe caches, once for the selection and Quick Clean.
        const std::multiset<std::string> afterScan = listing.take();
        // The row is both selected and part of Quick Clean, yet its folder is listed once: the two
        // figures share one plan of it.
        EXPECT_EQ(afterScan.count(npm), 1u);
        EXPECT_GE(afterScan.count(pip), 1u);
        EXPECT_EQ(afterScan.count(root + "/Projects/alpha/node_modules"), 0u);

        struct Step {
            std::string name;
            std::vector<std::string> ids;
            bool selected;
            // The exact folders the step may list, repeats included. An empty set means that the
            // figures must come entirely from earlier plans.
            std::multiset<std::string> listed;
        };
        // The order matters, as each step builds on what the earlier ones planned. Selecting
        // custom.outer lists only the outer folder, since inner was planned one step before.
        // Selecting custom.npm lists the npm folder again although node.npm already planned it, so
        // a plan is kept for each row, not for each folder. Deselecting lists nothing, and neither
        // does selecting alpha again, because its plan was kept while it was off.
        for (const auto& step : std::vector<Step>{
                 {"a project row", {alpha}, true, {root + "/Projects/alpha/node_modules"}},
                 {"the same selection", {}, true, {}},
                 {"a folder inside another row's",
                  {"custom.inner"},
                  true,
                  {root + "/stuff/outer/inner"}},
                 {"the row holding it", {"custom.outer"}, true, {root + "/stuff/outer"}},
                 {"a folder another row plans", {"custom.npm"}, true, {npm}},
                 {"the first of the two off", {"node.npm"}, false, {}},
                 {"the outer row off", {"custom.outer"}, false, {}},
                 {"the project row off", {alpha}, false, {}},
                 {"and on again", {alpha}, true, {}},
             }) {
            // Empty ids stand for a refresh with no selection change, which still gives a new
            // request and so a new revision to apply.
            dashboard.record(step.ids.empty()
                                 ? dashboard.model.refreshCleaningEstimates()
                                 : dashboard.model.applySelection(step.ids, step.selected));
            estimateNewest(dashboard, listing, step.name);
            EXPECT_EQ(listing.take(), step.listed) << step.name;
        }
        // Still selected are custom.npm with 20000 bytes, alpha with 9000, custom.inner with 30000
        // and pip with 50000, so at least 109000 in total. Quick Clean still counts npm although
        // node.npm is off.
        EXPECT_GE(dashboard.model.state().selectedReadyBytes, 20000 + 9000 + 30000 + 50000);
        EXPECT_GE(dashboard.model.state().quickReadyBytes, 20000 + 50000);

        // Measured again, with the selection shown, the rows are planned again.
        LinuxScanEngine::Selection shown;
        // Carries the current selection into the next scan. Without it alpha and custom.inner
        // would come back unselected and their folders would not be planned.
        for (const auto& row : dashboard.model.state().snapshots) {
            shown.insert_or_assign(row.id(), row.isSelected());
        }
        auto [again, againRules] = measure(shown);
        scanned(dashboard, again, againRules);
        estimateNewest(dashboard, listing, "after another scan");
        const std::multiset<std::string> afterRescan = listing.take();
        // Only a minimum is asked for, because the npm folder is reached both through custom.npm
        // and through Quick Clean.
        for (const std::string& folder :
             {npm, pip, root + "/Projects/alpha/node_modules", root + "/stuff/outer/inner"}) {
            EXPECT_GE(afterRescan.count(folder), 1u) << folder;
        }
    });
}

TEST(ScanDashboardEstimateTest, TheNotificationWaitsForRescansAThresholdAndEnoughBytes) {
    struct Case {
        std::string name;
        std::int64_t interval;
        std::int64_t threshold;
        std::int64_t bytes;
        bool handedOn;
    };
    // The threshold is inclusive: with 5 GB set, 5 * kGB passes and one byte less does not. An
    // interval or a threshold of 0 turns the notification off, however many bytes are ready.
    const std::vector<Case> cases = {
        {"at the threshold", 15, 5, 5 * kGB, true},
        {"just below", 15, 5, 5 * kGB - 1, false},
        {"no rescans", 0, 5, 50 * kGB, false},
        {"notifications off", 15, 0, 50 * kGB, false},
    };
    for (const auto& c : cases) {
        RecordingDashboard dashboard;
        dashboard.model.stateForTesting().rescanIntervalMinutes = c.interval;
        dashboard.model.stateForTesting().notifyThresholdGB = c.threshold;
        finishedWith(dashboard.model, {}, {makeRule("node.npm", "Node.js")});
        dashboard.record(dashboard.model.refreshCleaningEstimates());
        // Revision 1 belongs to the refresh just above, so the figures are accepted. Only the
        // Quick Clean bytes are set, which shows that they alone decide about the notification.
        dashboard.record(dashboard.model.applyCleaningEstimates({1, 0, c.bytes, {}, 0}));
        ASSERT_EQ(dashboard.notifications.size(), c.handedOn ? 1u : 0u) << c.name;
        if (c.handedOn) {
            const auto& notification = dashboard.notifications[0];
            EXPECT_EQ(notification.title, "Safe caches are ready to clean");
            // The amount and its unit are joined by a no-break space, so an ordinary space in the
            // expected text would not match.
            EXPECT_EQ(
                notification.body,
                "Quorvel found about 5.0\u00A0GB of safe caches. Open the app to review them.");
            EXPECT_EQ(notification.thresholdGB, 5);
            EXPECT_EQ(notification.home, "/home/test");
        }
    }
}

TEST(ScanDashboardEstimateTest, ANotificationIsSentAtMostOnceInTwelveHoursAndOnlyRecordedWhenSent) {
    testing::TempHome home;
    const ScanDashboardModel::StorageNotification notification{home.home(), 6 * kGB, 5, "title",
                                                               "body"};
    Date now{800'000'000};
    int sent = 0;
    bool notifierWorks = false;
    // Counts attempts, not successes, so the failed first try is included in the totals below. The
    // return value tells the caller whether the notification went out.
    auto notify = [&](const std::string& title, const std::string& body) {
        EXPECT_EQ(title, "title");
        EXPECT_EQ(body, "body");
        ++sent;
        return notifierWorks;
    };
    // Reads now by reference, so the assignments below move the clock without a new function.
    auto clock = [&now] { return now; };

    // The notifier fails: nothing recorded, the next estimate tries again.
    EXPECT_FALSE(LinuxDashboardSession::deliverStorageNotification(notification, notify, clock));
    // If a failed try left a stamp, the user would get no notification for the next twelve hours.
    EXPECT_FALSE(LinuxBackgroundScan::lastNotifiedAt(home.home()));
    notifierWorks = true;
    EXPECT_TRUE(LinuxDashboardSession::deliverStorageNotification(notification, notify, clock));
    ASSERT_TRUE(LinuxBackgroundScan::lastNotifiedAt(home.home()));
    EXPECT_EQ(LinuxBackgroundScan::lastNotifiedAt(home.home())->unixTime(), now.unixTime());
    EXPECT_EQ(sent, 2);

    // Twelve hours are 43200 seconds. At 43199 the notification is still held back, and one second
    // later, at exactly 43200, it may go out again.
    now = Date{now.sinceReferenceDate + 43'199};
    EXPECT_FALSE(LinuxDashboardSession::deliverStorageNotification(notification, notify, clock));
    EXPECT_EQ(sent, 2);
    now = Date{now.sinceReferenceDate + 1};
    EXPECT_TRUE(LinuxDashboardSession::deliverStorageNotification(notification, notify, clock));
    EXPECT_EQ(sent, 3);

    // The scanner's stamp counts the same.
    LinuxBackgroundScan::recordNotification(Date{now.sinceReferenceDate + 50'000}, home.home());
    // The clock is now 53600 seconds past the last delivery, which alone would allow a new one.
    // Only the recorded stamp, 3600 seconds old, can hold it back.
    now = Date{now.sinceReferenceDate + 50'000 + 3600};
    EXPECT_FALSE(LinuxDashboardSession::deliverStorageNotification(notification, notify, clock));
    EXPECT_EQ(sent, 3);
}

}  // namespace
}  // namespace quorvel
