#include "desktop/main/CleanupFlow.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>

#include "desktop/main/AppDataLeftovers.hpp"
#include "desktop/main/AppDataSheets.hpp"
#include "desktop/main/CleanupResultSheet.hpp"
#include "desktop/main/CleanupReviewSheet.hpp"
#include "desktop/main/CleanupSheets.hpp"
#include "desktop/main/RunningAppSheet.hpp"
#include "desktop/main/ScanDashboardHeader.hpp"
#include "desktop/main/ScanDashboardTesting.hpp"
#include "desktop/ui/Query.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/projects/LinuxCustomFolderCatalog.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "linux/scan/LinuxScanEngine.hpp"
#include "platform/Paths.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/rt/MainRunLoop.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace fs = std::filesystem;

constexpr const char* kThumbnails = "linux.thumbnails";  // safe, no application holds it
constexpr const char* kCrashReports = "linux.crash";     // caution

// A window model over a temporary home with the real catalog, planner,
// Trash and history; tool commands, running applications and the usage
// report are the test's.
class CleanupFlowTest : public ::testing::Test {
protected:
    // settings_ is built from a path in home_, and members are initialised in the order of their
    // declaration, so home_ has to stay declared before it.
    CleanupFlowTest() : settings_(home_.path(".config/quorvel-linux/settings.json")) {
        // What the flow's tasks post to the main thread lands in loop_ and waits there until a
        // test pumps it, so the executor has to be in place before the first flow starts work.
        rt::setMainExecutor(&loop_);
        ScanDashboardModel& m = dashboard_.model;
        m.services.home = home_.home();
        m.services.environment = processEnvironment();
        m.services.settings = &settings_;
        m.services.cleaningMode =
            std::make_shared<LinuxCleaningMode>(settings_, LinuxCleaningMode::Services{});
        // The aliasing constructor with an empty owner gives a pointer that owns nothing:
        // dashboard_ holds the model by value. A task that keeps this pointer does not extend the
        // model's life, so a test should pump its tasks to their end before the fixture goes.
        model_ = std::shared_ptr<ScanDashboardModel>(std::shared_ptr<void>(), &m);
        // With no command rows a plan holds files alone, so runCommands can stay unset; calling an
        // empty std::function would throw. A test that adds command rows has to set it too. The
        // recheck keeps its default, the real one.
        services_.commandRows = [](const LinuxCommandCatalog::Selection&) {
            return std::vector<FileScanSnapshot>{};
        };
        services_.conflicts = [](const std::vector<FileScanSnapshot>&) {
            return std::vector<LinuxAppConflict>{};
        };
        services_.blockingProcess = [](const std::string&) { return std::optional<std::string>(); };
        // The report is made off the main thread, hence the lock around the vector. Tests read
        // reported_ after the result has come, when the run has nothing more to add.
        services_.reportPermanentlyDeleted = [this](std::int64_t bytes) {
            std::lock_guard lock(mutex_);
            reported_.push_back(bytes);
        };
    }
    // The executor is global and points at loop_, which is destroyed right after this body;
    // clearing it first keeps the global from pointing at a dead loop.
    ~CleanupFlowTest() override { rt::setMainExecutor(nullptr); }

    ScanDashboardModel& model() { return dashboard_.model; }
    // As the window makes it, its work through the one runner: the
    // clean-up's runs, the window's own goes to the recording dashboard and
    // its renders to changed_.
    CleanupFlow flow() {
        // changed_ is looked up at each render instead of being copied into the flow, so a test
        // may set or replace it at any point, even with a flow already made. Each call builds a
        // new flow from services_ as it stands, which is how a test swaps a service halfway
        // through.
        return testing::runningFlow(model_, services_, dashboard_, [this] {
            if (changed_) {
                changed_();
            }
        });
    }

    // An id the catalog does not know is recorded as a failure and answered with a placeholder
    // rule, because the fatal ASSERT macros cannot be used in a function that returns a value. The
    // test goes on, but is already marked as failed.
    static FileScanRule catalogRule(const std::string& id) {
        for (auto& rule : LinuxCatalog::rules(processEnvironment())) {
            if (rule.id == id) {
                return rule;
            }
        }
        ADD_FAILURE() << "no catalog rule " << id;
        return testing::makeRule(id, "?");
    }
    // The rows on screen after a finished scan.
    void show(const std::vector<std::pair<std::string, bool>>& rows) {
        // The rows are replaced, not added to. Their 4096 bytes are a made-up figure with no paths
        // behind it: the preparation looks at the disk again, so a test has to create the files it
        // wants planned.
        model().stateForTesting().snapshots.clear();
        for (const auto& [id, selected] : rows) {
            model().stateForTesting().snapshots.emplace_back(
                FileScanSnapshot(catalogRule(id), {}, 4096, selected));
        }
        // A finished run asks for a rescan, which dashboard_ notes without performing. A second
        // call in the same test therefore has to put the scan back to finished by hand before the
        // next clean.
        model().stateForTesting().scan.stale = false;
        model().stateForTesting().scan.running = false;
    }
    std::string thumbnails() { return home_.mkdirs(".cache/thumbnails/normal"); }

    void settle(const std::function<bool()>& done) { loop_.runUntil(done); }
    // Starts the clean and waits for the sheet it leads to.
    void cleanAndWait() {
        // The model has to be cleaning as soon as the call returns, before the loop is pumped. A
        // failing ASSERT leaves this helper alone and not the test that called it, so callers
        // check the state they need again.
        flow().cleanSelected();
        ASSERT_TRUE(model().cleaning());
        // The last condition covers a preparation that ends with no sheet. Without it an
        // unexpected outcome would keep the loop waiting where it should reach the caller's
        // assertions.
        settle([this] {
            return model().showingReview() || model().showingCleanResult() ||
                   model().showingAppConflict() || !model().cleaning();
        });
    }
    void waitForResult() {
        // Both halves are needed: the result sheet alone does not say that the clean is over, and
        // a clean that has ended may have been cancelled without a result.
        settle([this] { return model().showingCleanResult() && !model().cleaning(); });
    }
    bool logged(const std::string& line) const {
        return std::find(dashboard_.logLines.begin(), dashboard_.logLines.end(), line) !=
               dashboard_.logLines.end();
    }
    // The records are loaded from disk at each call, so they show what was really written and not
    // what the model remembers.
    std::vector<CleanupRecord> history() const { return LinuxCleanHistory::load(home_.home()); }
    // Each new count the header shows under the clean button as the model
    // changes, the button reading "Cleaning…" meanwhile.
    void recordCounts(std::vector<std::string>& counts,
                      std::function<bool(const std::string&)> isCount) {
        // This replaces any earlier changed_ and keeps a reference to counts, so the caller's
        // vector must outlast the renders. Repeats in a row are dropped: renders showing "0 of 3",
        // "0 of 3", "1 of 3" leave two entries. The button is checked once for each entry kept.
        changed_ = [this, &counts, isCount = std::move(isCount)] {
            const ui::Node header = ScanDashboardHeader::dashboardHeader(model(), {});
            const ui::Query query(header);
            for (const auto& text : query.texts()) {
                if (isCount(text) && (counts.empty() || counts.back() != text)) {
                    counts.push_back(text);
                    EXPECT_TRUE(query.findButton("Cleaning\u2026")) << text;
                }
            }
        };
    }
    std::string trashFolder() const { return home_.path(".local/share/Trash"); }

    // Declared first and so destroyed last: the folder is still there while the settings store and
    // the model are being torn down.
    testing::TempHome home_;
    std::function<void()> changed_;
    rt::MainRunLoop loop_;
    SettingsStore settings_;
    testing::RecordingDashboard dashboard_;
    std::shared_ptr<ScanDashboardModel> model_;
    CleanupServices services_;
    std::mutex mutex_;
    std::vector<std::int64_t> reported_;
};

TEST_F(CleanupFlowTest, TheFirstCleanIsReviewedAndCancelLeavesEverythingInPlace) {
    // The fresh home has no completed first clean on record, and that alone brings up the review
    // for a safe row. Later tests set hasCompletedFirstManualCleanConfirm to get past it.
    const std::string folder = thumbnails();
    home_.write(".cache/thumbnails/normal/a.png", std::string(5000, 'x'));
    show({{kThumbnails, true}});

    // The page's clean button, as the window connects it.
    ScanDashboardActions actions;
    // Going through the connected action covers the wiring of the page's button as well as the
    // flow behind it.
    CleanupSheets::connect(actions, flow());
    actions.prepareClean();
    ASSERT_TRUE(model().cleaning());
    settle([this] { return model().showingReview() || !model().cleaning(); });
    ASSERT_TRUE(model().showingReview());
    EXPECT_TRUE(logged("cleanup preparation started"));
    EXPECT_TRUE(logged("cleanup preparation continuing skippedAppCategories=0"));
    ASSERT_TRUE(model().review());
    EXPECT_EQ(model().review()->request.mode, CleanupMode::trash);
    // The plan takes the direct children of .cache/thumbnails as whole entries: one folder
    // "normal" with a file in it gives one entry, while three files item-0 to item-2 placed there
    // give three. Item counts in these tests rest on this.
    ASSERT_EQ(model().review()->request.plan.entries.size(), 1u);
    EXPECT_EQ(model().review()->request.plan.entries[0].url, folder);
    EXPECT_FALSE(model().review()->hasWarning);
    // The clean counts as under way from the click on, also while the review waits for an answer.
    // Cancelling has to release it, which the checks after the press confirm.
    EXPECT_TRUE(model().cleaning());

    const ui::Node sheet = CleanupReviewSheet::body(model(), flow());
    ui::Query query(sheet);
    EXPECT_TRUE(query.showsText(folder));
    EXPECT_TRUE(query.press("Cancel"));
    EXPECT_FALSE(model().showingReview());
    EXPECT_FALSE(model().cleaning());
    EXPECT_FALSE(model().review());
    EXPECT_TRUE(fs::exists(folder + "/a.png"));
    EXPECT_THAT(history(), IsEmpty());
    // A cancelled clean has changed nothing on disk, so it asks for no rescan.
    EXPECT_TRUE(dashboard_.scans.empty());
}

TEST_F(CleanupFlowTest, ConfirmingMovesTheFolderIntoTheTrashRecordsItAndRescans) {
    const std::string folder = thumbnails();
    home_.write(".cache/thumbnails/normal/a.png", std::string(5000, 'x'));
    show({{kThumbnails, true}});
    cleanAndWait();
    ASSERT_TRUE(model().showingReview());
    // The estimate is read now because confirming takes the review down. The log line, the message
    // and the result sheet are later compared with this same number.
    const std::int64_t planned = model().review()->request.plan.estimatedBytes();

    const ui::Node sheet = CleanupReviewSheet::body(model(), flow());
    ASSERT_TRUE(ui::Query(sheet).press("Move to Trash"));
    EXPECT_FALSE(model().showingReview());
    EXPECT_TRUE(model().cleaning());
    waitForResult();

    EXPECT_FALSE(fs::exists(folder));
    // trash-list is an outside program that reads the Trash by itself, so finding the folder there
    // shows that the entry is one other tools understand. The machine running the test needs it
    // installed.
    const auto listed = testing::runProgram("trash-list");
    EXPECT_THAT(listed.out, HasSubstr(folder)) << listed.err;
    // A Trash folder keeps one .trashinfo file for each item moved into it. One file here means
    // the folder went as a unit, with its contents not trashed one by one.
    std::size_t infos = 0;
    for (const auto& entry : fs::directory_iterator(trashFolder() + "/info")) {
        infos += entry.path().extension() == ".trashinfo" ? 1 : 0;
    }
    EXPECT_EQ(infos, 1u);

    const auto records = history();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].mode, CleanupMode::trash);
    ASSERT_EQ(records[0].items.size(), 1u);
    EXPECT_EQ(records[0].items[0].state, CleanupRecord::State::trashed);
    struct stat info {};
    const std::string file =
        LinuxCleanHistory::directory(home_.home()) + "/" + records[0].id.string() + ".json";
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600. The record names
    // paths from the user's home, so its owner alone may read it.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    EXPECT_TRUE(logged("cleanup started fileItems=1 modelFiles=0 commandCategories=0 mode=trash"));
    EXPECT_TRUE(logged("cleanup complete fileItems=1 bytes=" + std::to_string(planned) +
                       " commandSuccess=0 failures=0"));
    EXPECT_EQ(model().state().cleanupMessage, "Moved to Trash 1 items (about " +
                                                  ScanDashboardModel::format(planned) +
                                                  "). Empty Trash to reclaim disk space.");
    ASSERT_TRUE(model().cleanResult());
    // The record kept in the model must equal the one just loaded from disk, which shows that
    // saving and loading lose nothing.
    EXPECT_EQ(model().cleanResult()->record, records[0]);
    // The footer was read again.
    EXPECT_EQ(model().state().lastCleanRecord, CleanupRecordSummary::of(records[0]));
    // The flag has to be set in the model for the next clean of this session and in the settings
    // for the next start of the program.
    EXPECT_TRUE(model().state().hasCompletedFirstManualCleanConfirm);
    EXPECT_TRUE(settings_.value(settings::hasCompletedFirstManualCleanConfirm));
    EXPECT_EQ(dashboard_.scans.size(), 1u);
    // Moving to the Trash frees no space yet, so nothing is reported as deleted. The message above
    // asks the user to empty the Trash for the same reason.
    EXPECT_TRUE(reported_.empty());

    const ui::Node result = CleanupResultSheet::body(model(), flow(), {});
    ui::Query query(result);
    EXPECT_TRUE(
        query.showsText("1 files handled \u00B7 0 tool actions completed \u00B7 0 skipped "
                        "or failed"));
    EXPECT_TRUE(query.showsText("\u2713 Thumbnail Cache: 1 items \u00B7 about " +
                                ScanDashboardModel::format(planned)));
}

TEST_F(CleanupFlowTest, AfterAFirstCleanASafeSelectionRunsAtOnceAndPermanentModeDeletes) {
    const std::string folder = thumbnails();
    home_.write(".cache/thumbnails/normal/a.png", std::string(5000, 'x'));
    show({{kThumbnails, true}});
    // A first clean on record, a safe row and no wish to confirm are what let the run start
    // without a review. Changing any of the three should bring the review back; the end of this
    // test changes the last one.
    model().stateForTesting().hasCompletedFirstManualCleanConfirm = true;
    settings_.set(settings::moveToTrash, false);

    cleanAndWait();
    EXPECT_FALSE(model().showingReview());
    waitForResult();
    EXPECT_FALSE(fs::exists(folder));
    // The home starts without a Trash, so the folder's absence shows that nothing passed through
    // it on the way to being deleted.
    EXPECT_FALSE(fs::exists(trashFolder() + "/files"));
    EXPECT_TRUE(
        logged("cleanup started fileItems=1 modelFiles=0 commandCategories=0 "
               "mode=permanent"));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].mode, CleanupMode::permanent);
    EXPECT_THAT(model().state().cleanupMessage, StartsWith("Deleted 1 items (about "));
    EXPECT_THAT(model().state().cleanupMessage, ::testing::Not(HasSubstr("Empty Trash")));
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_GT(reported_[0], 0);

    // "confirmBeforeCleaning" brings the review back for the same safe row.
    thumbnails();
    home_.write(".cache/thumbnails/normal/b.png", std::string(5000, 'x'));
    model().stateForTesting().confirmBeforeCleaning = true;
    // The first result has to be closed before cleaning again: cleanAndWait also stops at a
    // showing result and would otherwise return at once because of the old one.
    flow().closeResult();
    dashboard_.scans.clear();
    show({{kThumbnails, true}});
    cleanAndWait();
    EXPECT_TRUE(model().showingReview());
}

// Under the header's clean button the run's items are counted as they are
// done, from the run's own reports; the button itself says "Cleaning…".
TEST_F(CleanupFlowTest, TheCleanButtonCountsTheItemsOfARunAsTheyAreDone) {
    for (int i = 0; i < 3; ++i) {
        home_.write(".cache/thumbnails/item-" + std::to_string(i), "t");
    }
    show({{kThumbnails, true}});
    model().stateForTesting().hasCompletedFirstManualCleanConfirm = true;
    std::vector<std::string> counts;
    // The run's counts end in the number of items, while those of the preparation end in the word
    // "checks", so this filter keeps the run's figures and leaves the others out.
    recordCounts(counts, [](const std::string& text) { return text.ends_with(" of 3"); });
    cleanAndWait();
    waitForResult();
    ASSERT_FALSE(counts.empty());
    // The first and last figures are checked and those between are left open, since progress
    // updates are held at least kProgressInterval, 250 ms, apart. Three tiny files may well go
    // from "0 of 3" straight to "3 of 3".
    EXPECT_EQ(counts.front(), "0 of 3");
    EXPECT_EQ(counts.back(), "3 of 3");
    EXPECT_EQ(model().cleanItemsTotal(), 0u);  // cleared with the run
}

// The program ending asks the run to stop after the entry it is on: the
// header says so until the run has ended, and a run asked before its first
// entry leaves every entry where it was.
TEST_F(CleanupFlowTest, AStoppedRunSaysSoAndEndsAfterTheEntryItIsOn) {
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(home_.write(".cache/thumbnails/item-" + std::to_string(i), "t"));
    }
    show({{kThumbnails, true}});
    model().stateForTesting().hasCompletedFirstManualCleanConfirm = true;
    flow().stopAfterCurrentItem();  // nothing runs yet: nothing to stop
    EXPECT_FALSE(logged("cleanup stopping after the current item"));
    bool sawStopping = false;
    changed_ = [this, &sawStopping] {
        // Renders also happen during the preparation. Asking for a stop then would have no run to
        // act on, so the callback waits for the running phase.
        if (!std::holds_alternative<cleanup_phase::Running>(model().cleanupPhase())) {
            return;
        }
        // The first render of the run asks for the stop. Asking renders again, and then this
        // condition is false, so the callback goes on to read the header and does not ask a second
        // time.
        if (!model().cleanStopping()) {
            flow().stopAfterCurrentItem();
            return;
        }
        const ui::Node header = ScanDashboardHeader::dashboardHeader(model(), {});
        const ui::Query query(header);
        // The flag keeps its value once it is true: one render with both texts is enough, whatever
        // later renders show.
        sawStopping = sawStopping || (query.showsText("Stopping after the current item\u2026") &&
                                      query.findButton("Cleaning\u2026"));
    };
    cleanAndWait();
    waitForResult();
    EXPECT_TRUE(sawStopping);
    EXPECT_TRUE(logged("cleanup stopping after the current item"));
    EXPECT_FALSE(model().cleanStopping());
    ASSERT_TRUE(model().cleanResult());
    // The result still comes with a record, an empty one: the stop was asked before the first file
    // was taken, so no entry counts as done, failed or skipped by an error.
    EXPECT_THAT(model().cleanResult()->record.items, IsEmpty());
    for (const auto& file : files) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    const ui::Node header = ScanDashboardHeader::dashboardHeader(model(), {});
    EXPECT_FALSE(ui::Query(header).showsText("Stopping after the current item\u2026"));
}

TEST_F(CleanupFlowTest, ASelectionTheDiskNoLongerBacksEndsWithoutRecordOrRescan) {
    show({{kThumbnails, true}});  // shown by the last scan, gone since

    // The row claims 4096 bytes but the home holds no thumbnails. The recheck finds nothing to
    // plan, and the clean goes straight to a result that gives the reason, with no review of an
    // empty list.
    cleanAndWait();
    EXPECT_FALSE(model().showingReview());
    EXPECT_TRUE(model().showingCleanResult());
    EXPECT_FALSE(model().cleaning());
    ASSERT_TRUE(model().cleanResult());
    EXPECT_THAT(model().cleanResult()->record.skipped,
                ElementsAre(CleanupSteps::kNothingCleanable));
    EXPECT_TRUE(model().cleanResult()->record.items.empty());
    EXPECT_THAT(history(), IsEmpty());
    EXPECT_TRUE(dashboard_.scans.empty());
    // The empty result must come from the preparation itself. A start line in the log would mean
    // that a run was begun for nothing.
    for (const auto& line : dashboard_.logLines) {
        EXPECT_THAT(line, ::testing::Not(StartsWith("cleanup started")));
    }
    ui::Node result = CleanupResultSheet::body(model(), flow(), {});
    EXPECT_TRUE(
        ui::Query(result).showsText(std::string("\u2022 ") + CleanupSteps::kNothingCleanable));
}

TEST_F(CleanupFlowTest, AFolderRemovedAfterTheReviewIsReportedAsFailedNeverAsFreed) {
    const std::string folder = thumbnails();
    home_.write(".cache/thumbnails/normal/a.png", std::string(5000, 'x'));
    show({{kThumbnails, true}});
    cleanAndWait();
    ASSERT_TRUE(model().showingReview());
    // The folder goes after the plan was made and before the run reaches it, so the run holds an
    // entry whose path no longer exists.
    testing::removeTree(folder);

    flow().confirmReview();
    waitForResult();
    ASSERT_TRUE(model().cleanResult());
    ASSERT_EQ(model().cleanResult()->record.items.size(), 1u);
    EXPECT_EQ(model().cleanResult()->record.items[0].state, CleanupRecord::State::failed);
    // The entry had a size in the plan, yet the bytes stay at 0: a failed entry adds to the
    // failures and nothing to what was moved.
    EXPECT_TRUE(logged("cleanup complete fileItems=0 bytes=0 commandSuccess=0 failures=1"));
    EXPECT_THAT(model().state().cleanupMessage,
                StartsWith("Moved to Trash 0 items (about 0 bytes). 1 "
                           "paths failed or were skipped: "));
    // A run that moved nothing does not count as the first completed clean, so the next one is
    // reviewed again.
    EXPECT_FALSE(model().state().hasCompletedFirstManualCleanConfirm);
    EXPECT_EQ(history().size(), 1u);  // what was attempted is on record
    // An attempted run is followed by a rescan even when it all failed, unlike a preparation that
    // found nothing to clean.
    EXPECT_EQ(dashboard_.scans.size(), 1u);
}

TEST_F(CleanupFlowTest, ACautionRowForcesTheReviewWithItsWarning) {
    home_.write(".local/share/apport/crash.txt", "report");
    show({{kCrashReports, true}});
    // The first-clean rule is switched off here, so the review that appears can come from the
    // caution level of the row alone.
    model().stateForTesting().hasCompletedFirstManualCleanConfirm = true;
    cleanAndWait();
    ASSERT_TRUE(model().showingReview());
    EXPECT_TRUE(model().review()->hasWarning);
    EXPECT_FALSE(model().review()->hasDanger);
    const ui::Node sheet = CleanupReviewSheet::body(model(), flow());
    EXPECT_TRUE(ui::Query(sheet).showsText(
        "Warning category selected. Close the affected app before continuing."));
}

// A custom folder inside a selected cache: the plan takes it once, as the
// cache's, and the header's figure, the clean button, the estimate and the
// review all give the same bytes.
TEST_F(CleanupFlowTest, AFolderInsideASelectedCacheIsCountedOnceEverywhere) {
    const std::string normal = thumbnails();
    home_.write(".cache/thumbnails/normal/a.png", std::string(100'000, 'x'));
    // The model's folder text and the rule built below name the same path, so the row on screen
    // and the model's settings speak of one folder.
    model().stateForTesting().customFoldersText = normal;
    const std::vector<FileScanRule> custom =
        LinuxCustomFolderCatalog::rules({normal}, home_.home());
    ASSERT_EQ(custom.size(), 1u);
    auto rules = std::make_shared<const std::vector<FileScanRule>>(
        std::vector<FileScanRule>{catalogRule(kThumbnails), custom[0]});
    // Unlike show, this scans the disk, because the test compares real sizes: both rows must carry
    // the measured bytes of the same folder.
    const std::vector<FileScanSnapshot> rows =
        LinuxScanEngine::scan(*rules, {{kThumbnails, true}, {custom[0].id, true}});
    ASSERT_EQ(rows.size(), 2u);
    // The cache holds the folder and nothing else.
    ASSERT_EQ(rows[0].sizeBytes(), rows[1].sizeBytes());
    ASSERT_GT(rows[0].sizeBytes(), 0);
    model().stateForTesting().snapshots.assign(rows.begin(), rows.end());
    model().stateForTesting().scan.stale = false;
    // The expected figure is the size of one row and not the sum. The file has 100,000 bytes and
    // both rows cover it, so adding them up would show about 200 kB for a folder that frees about
    // 100 kB.
    const std::string figure = ScanDashboardModel::format(rows[0].sizeBytes());

    const ui::Node header = ScanDashboardHeader::dashboardHeader(model(), {});
    const ui::Query query(header);
    EXPECT_TRUE(query.showsText(figure));
    EXPECT_TRUE(query.findButton("\U0001F5D1  Clean " + figure));
    LinuxDashboardSession::EstimateRequest request;
    request.rows = rows;
    request.rules = rules;
    request.home = home_.home();
    request.environment = processEnvironment();
    // The estimate is computed directly and blocks the test thread, with no flow or loop involved.
    // It gets the same rows and rules, so a difference from the header would come from how
    // overlaps are counted.
    const LinuxDashboardSession::CleaningEstimate estimate =
        LinuxDashboardSession::computeCleaningEstimates(request);
    EXPECT_EQ(estimate.selectedReadyBytes, rows[0].sizeBytes());
    EXPECT_EQ(estimate.unavailableSelectedBytes, 0);  // no "needs review" note

    cleanAndWait();
    ASSERT_TRUE(model().showingReview());
    const ui::Node review = CleanupReviewSheet::body(model(), flow());
    // "1 actions" shows that the inner folder was merged into the cache's entry. Two entries for
    // one folder would make the second fail once the first had moved it.
    EXPECT_TRUE(ui::Query(review).showsText("1 actions \u00B7 about " + figure + " estimated"));
}

// Two applications hold the selection: each is asked about in turn, and
// skipping both leaves only their skip lines.
TEST_F(CleanupFlowTest, SkippedApplicationsKeepTheirCategoriesAndAreNamedInTheResult) {
    thumbnails();
    home_.write(".cache/thumbnails/normal/a.png", std::string(5000, 'x'));
    home_.write(".local/share/apport/crash.txt", "report");
    show({{kThumbnails, true}, {kCrashReports, true}});
    // The function runs off the main thread. GoogleTest allows EXPECT there on systems with
    // pthreads, and a failure still counts for this test.
    services_.conflicts = [](const std::vector<FileScanSnapshot>& rows) {
        EXPECT_EQ(rows.size(), 2u);
        return std::vector<LinuxAppConflict>{
            {"viewer",
             {{101, "5"}, {102, "6"}},
             {kThumbnails},
             {"Linux Desktop · Thumbnail Cache"}},
            {"reporter", {{103, "7"}}, {kCrashReports}, {"Linux Desktop · User Crash Reports"}}};
    };

    cleanAndWait();
    ASSERT_TRUE(model().showingAppConflict());
    EXPECT_TRUE(logged("cleanup app conflict name=viewer pids=101,102"));
    EXPECT_TRUE(logged("cleanup app conflict name=reporter pids=103"));
    {
        // The sheet is built in a scope of its own and again after each press, since a built sheet
        // keeps showing the application it was made for.
        const ui::Node sheet = RunningAppSheet::body(model(), flow());
        ui::Query query(sheet);
        EXPECT_TRUE(query.showsText("viewer (2 processes) \u00B7 1 of 2"));
        EXPECT_TRUE(query.showsText("\u2022 Linux Desktop · Thumbnail Cache"));
        EXPECT_TRUE(query.press("Skip this app"));
    }
    {
        const ui::Node sheet = RunningAppSheet::body(model(), flow());
        ui::Query query(sheet);
        EXPECT_TRUE(query.showsText("reporter (1 processes) \u00B7 2 of 2"));
        EXPECT_TRUE(query.press("Skip this app"));
    }
    EXPECT_FALSE(model().showingAppConflict());
    EXPECT_TRUE(logged("cleanup preparation continuing skippedAppCategories=2"));
    EXPECT_FALSE(model().appConflict());
    waitForResult();
    ASSERT_TRUE(model().cleanResult());
    // The matcher is ordered, and the lines do not follow the sheets: the crash reports come
    // first, although viewer, which holds the thumbnails, was asked about before reporter.
    EXPECT_THAT(model().cleanResult()->record.skipped,
                ElementsAre("Skipped User Crash Reports: its application was left running.",
                            "Skipped Thumbnail Cache: its application was left running."));
    EXPECT_THAT(history(), IsEmpty());
    EXPECT_TRUE(fs::exists(home_.path(".cache/thumbnails/normal/a.png")));
    // The page still shows what the user selected.
    for (const auto& row : model().state().snapshots) {
        if (row.id() == kThumbnails || row.id() == kCrashReports) {
            EXPECT_TRUE(row.isSelected()) << row.id();
        }
    }
}

// A sheet asks to close a program only when that would let a selected cache
// be cleaned: what an interpreter also holds stays skipped whatever the user
// does, and a program whose caches are all taken care of is not asked about.
TEST_F(CleanupFlowTest, OnlyAProgramWhoseClosingFreesACacheIsAskedToClose) {
    thumbnails();
    home_.write(".cache/thumbnails/normal/a.png", std::string(5000, 'x'));
    home_.write(".local/share/apport/crash.txt", "report");
    show({{kThumbnails, true}, {kCrashReports, true}});
    // The sheets follow from who holds what. python3 cannot be asked to close, so the thumbnails
    // stay skipped, uv has nothing left to free and viewer is left with the crash reports. That
    // makes two sheets out of three conflicts, "1 of 2" and "2 of 2".
    services_.conflicts = [](const std::vector<FileScanSnapshot>&) {
        return std::vector<LinuxAppConflict>{
            {"python3", {{201, "5"}}, {kThumbnails}, {"Linux Desktop · Thumbnail Cache"}},
            // All it holds is held by python3 too.
            {"uv", {{202, "6"}}, {kThumbnails}, {"Linux Desktop · Thumbnail Cache"}},
            {"viewer",
             {{203, "7"}},
             {kThumbnails, kCrashReports},
             {"Linux Desktop · Thumbnail Cache", "Linux Desktop · User Crash Reports"}}};
    };
    int closeRequests = 0;
    // The counter is raised off the main thread and read after the sheet has gone, by which time
    // the answer to the request has come back through the loop.
    services_.requestClose = [&closeRequests](const LinuxAppConflict&) {
        ++closeRequests;
        return true;
    };

    cleanAndWait();
    ASSERT_TRUE(model().showingAppConflict());
    {
        const ui::Node sheet = RunningAppSheet::body(model(), flow());
        ui::Query query(sheet);
        EXPECT_TRUE(query.showsText("python3 (1 processes) \u00B7 1 of 2"));
        EXPECT_FALSE(query.findButton("Ask app to close"));
        ASSERT_TRUE(query.findButton("Skip this app"));
        // Skipping is the default button on both sheets, so pressing Enter leaves the user's
        // application running.
        EXPECT_TRUE(query.findButton("Skip this app")->node->modifiers.defaultButton);
        EXPECT_TRUE(query.press("Skip this app"));
    }
    {
        // uv is passed over; viewer is asked about the one cache it alone holds.
        const ui::Node sheet = RunningAppSheet::body(model(), flow());
        ui::Query query(sheet);
        EXPECT_TRUE(query.showsText("viewer (1 processes) \u00B7 2 of 2"));
        EXPECT_TRUE(query.showsText("\u2022 Linux Desktop · User Crash Reports"));
        EXPECT_FALSE(query.showsText("\u2022 Linux Desktop · Thumbnail Cache"));
        EXPECT_TRUE(query.findButton("Skip this app")->node->modifiers.defaultButton);
        EXPECT_FALSE(query.findButton("Ask app to close")->node->modifiers.defaultButton);
        EXPECT_TRUE(query.press("Ask app to close"));
    }
    settle([this] { return !model().showingAppConflict(); });
    EXPECT_EQ(closeRequests, 1);
    // One category is skipped, the thumbnails. The crash reports are free again because viewer
    // closed, and they alone make up the plan checked below.
    EXPECT_TRUE(logged("cleanup preparation continuing skippedAppCategories=1"));
    settle([this] { return model().showingReview() || !model().cleaning(); });
    ASSERT_TRUE(model().showingReview());
    ASSERT_EQ(model().review()->request.plan.entries.size(), 1u);
    EXPECT_EQ(model().review()->request.plan.entries[0].categoryID, kCrashReports);
    EXPECT_THAT(model().review()->request.skipped,
                ElementsAre("Skipped Thumbnail Cache: its application was left running."));
    // The waiting review still counts as cleaning. It has to be cancelled before a second clean
    // can start.
    flow().cancelReview();

    // A program the user chose to skip holds all that the next one does.
    services_.conflicts = [](const std::vector<FileScanSnapshot>&) {
        return std::vector<LinuxAppConflict>{
            {"alpha", {{301, "5"}}, {kThumbnails}, {"Linux Desktop · Thumbnail Cache"}},
            {"beta", {{302, "6"}}, {kThumbnails}, {"Linux Desktop · Thumbnail Cache"}}};
    };
    cleanAndWait();
    ASSERT_TRUE(model().showingAppConflict());
    {
        const ui::Node sheet = RunningAppSheet::body(model(), flow());
        ui::Query query(sheet);
        EXPECT_TRUE(query.showsText("alpha (1 processes) \u00B7 1 of 2"));
        EXPECT_TRUE(query.press("Skip this app"));
    }
    EXPECT_FALSE(model().showingAppConflict());
    EXPECT_EQ(closeRequests, 1);
    // The crash reports are still selected and nothing holds them now, so the clean goes on to a
    // review.
    settle([this] { return model().showingReview() || !model().cleaning(); });
    EXPECT_TRUE(model().showingReview());
}

// Interpreters, which are never asked to close, beside a runner of the
// user's program holding the same cache: skipping the interpreter leaves the
// runner nothing to ask about, so the sheets count without it and the last
// one reads "2 of 2".
TEST_F(CleanupFlowTest, TheSheetsCountOnlyTheApplicationsLeftAfterEachSkip) {
    thumbnails();
    home_.write(".cache/thumbnails/normal/a.png", std::string(5000, 'x'));
    home_.write(".local/share/apport/crash.txt", "report");
    show({{kThumbnails, true}, {kCrashReports, true}});
    services_.conflicts = [](const std::vector<FileScanSnapshot>&) {
        LinuxAppConflict runner{
            "uv", {{503, "7"}}, {kThumbnails}, {"Linux Desktop · Thumbnail Cache"}};
        runner.runsUserPrograms = true;
        return std::vector<LinuxAppConflict>{
            {"node", {{501, "5"}}, {kCrashReports}, {"Linux Desktop · User Crash Reports"}},
            {"python3",
             {{502, "6"}, {504, "8"}, {505, "9"}},
             {kThumbnails},
             {"Linux Desktop · Thumbnail Cache"}},
            runner};
    };

    cleanAndWait();
    // Each pass expects the sheet that the skip in the pass before has brought up, so the order of
    // the titles matters.
    for (const char* sheetTitle :
         {"node (1 processes) \u00B7 1 of 2", "python3 (3 processes) \u00B7 2 of 2"}) {
        ASSERT_TRUE(model().showingAppConflict()) << sheetTitle;
        const ui::Node sheet = RunningAppSheet::body(model(), flow());
        ui::Query query(sheet);
        EXPECT_TRUE(query.showsText(sheetTitle)) << sheetTitle;
        EXPECT_TRUE(query.press("Skip this app")) << sheetTitle;
    }
    // The runner is not asked about: the recheck follows.
    EXPECT_FALSE(model().showingAppConflict());
    // node held the crash reports and python3 the thumbnails, so two categories are skipped.
    // Nothing selected is left, and the clean ends in a result where a review would otherwise
    // come.
    EXPECT_TRUE(logged("cleanup preparation continuing skippedAppCategories=2"));
    waitForResult();
}

// The "done of total" figures of a count under the clean button, commas and
// the words before them left out.
std::pair<std::size_t, std::size_t> countOf(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c != ',') {
            digits += c;
        }
    }
    std::pair<std::size_t, std::size_t> out{0, 0};
    // Reading starts at the first digit: "Git · 1,234 of 5,678 checks…" has lost its commas by now
    // and gives 1234 and 5678. This holds as long as the words in front contain no digits. A text
    // without digits gives 0 and 0.
    const std::size_t first = digits.find_first_of("0123456789");
    if (first != std::string::npos) {
        std::sscanf(digits.c_str() + first, "%zu of %zu", &out.first, &out.second);
    }
    return out;
}

// The ending tells the counts of the preparation and the recheck from those of a run, which end in
// the total.
bool isCheckCount(const std::string& text) {
    return text.ends_with(" checks\u2026");
}

// From the click to the review the header counts the checks under the clean
// button, in one count over the preparation and the recheck whose total holds
// from its first figure, that only grows and ends in full, and none once the
// review is up.
TEST_F(CleanupFlowTest, TheMeasurementBeforeTheReviewIsCountedInTheHeader) {
    thumbnails();
    home_.write(".cache/thumbnails/normal/a.png", std::string(5000, 'x'));
    show({{kThumbnails, true}});
    // The rules of the scan on screen, as a scan leaves them.
    const std::size_t rules = LinuxCatalog::rules(processEnvironment()).size();
    // The total is worked out from the rules of the last scan, and show fills in rows alone, so
    // the rules have to be set here for the count to cover the whole catalog.
    model().stateForTesting().scanRules = LinuxCatalog::rules(processEnvironment());
    std::vector<std::string> counts;
    recordCounts(counts, isCheckCount);
    cleanAndWait();
    ASSERT_TRUE(model().showingReview());
    ASSERT_FALSE(counts.empty());
    for (std::size_t i = 1; i < counts.size(); ++i) {
        // Equal neighbours are allowed because a text can change without its number moving, for
        // example when the words in front of it change.
        EXPECT_GE(countOf(counts[i]).first, countOf(counts[i - 1]).first) << counts[i];
        EXPECT_EQ(countOf(counts[i]).second, countOf(counts.front()).second) << counts[i];
    }
    const auto [done, total] = countOf(counts.back());
    EXPECT_EQ(done, total) << counts.back();
    // Every rule measured twice, and the selected row planned.
    EXPECT_GT(total, 2 * rules);
    const ui::Node header = ScanDashboardHeader::dashboardHeader(model(), {});
    for (const auto& text : ui::Query(header).texts()) {
        EXPECT_FALSE(isCheckCount(text)) << text;
    }
}

// Projects whose Git answers are slow: the count shows from the click, before
// any answer, with the total it keeps, never goes back, says when only Git's
// answers are awaited (counting every check still, not the projects asked),
// and goes on where it was across the running-application sheet.
TEST_F(CleanupFlowTest, ACleanUpOfSlowProjectsIsCountedFromItsFirstMoment) {
    const std::string root = paths::resolveExistingPrefix(home_.mkdirs("Projects"));
    for (int i = 0; i < 3; ++i) {
        // Each project gets a .git folder, a package.json and a filled node_modules, so that the
        // recheck finds on disk the artifact its row was made for.
        const std::string project = root + "/app" + std::to_string(i);
        home_.mkdirs("Projects/app" + std::to_string(i) + "/.git");
        testing::writeFile(project + "/package.json", "{}");
        testing::writeFile(project + "/node_modules/pkg/index.js", "js");
        const ProjectArtifact artifact(project + "/node_modules", project, project);
        model().stateForTesting().snapshots.emplace_back(FileScanSnapshot(
            LinuxProjectCatalog::rule(artifact, std::nullopt), {artifact.path}, 4096, true));
    }
    model().stateForTesting().scan.stale = false;
    // Each project's listing answers after a second, and says so.
    const std::string answers = home_.root() + "/git-answers.log";
    testing::FakeToolFolder tools(home_.root() + "/tools");
    // The script sleeps before it writes, so the log file does not exist until one answer is
    // complete. Its existence is how answered tells renders before the first answer from later
    // ones.
    tools.add("git", "sleep 1\necho answered >> '" + answers + "'\n");
    auto answered = [&answers] { return fs::exists(answers); };
    // One conflict between the two halves, skipped at once.
    const std::string first = model().state().snapshots.front().id();
    services_.conflicts = [first](const std::vector<FileScanSnapshot>&) {
        // The conflict holds the first of the three projects. Skipping it leaves two, the number
        // of entries expected in the review.
        return std::vector<LinuxAppConflict>{{"python3", {{401, "5"}}, {first}, {"app0"}}};
    };
    struct Shown {
        std::string text;
        bool afterAnAnswer;
    };
    std::vector<Shown> shown;
    changed_ = [&] {
        const ui::Node header = ScanDashboardHeader::dashboardHeader(model(), {});
        for (const auto& text : ui::Query(header).texts()) {
            if (isCheckCount(text) && (shown.empty() || shown.back().text != text)) {
                shown.push_back({text, answered()});
            }
        }
    };

    // The clean is started without cleanAndWait so that the count can be checked before the loop
    // is pumped. Whatever is shown by then was rendered within the click itself.
    flow().cleanSelected();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.front().text.starts_with("0 of ")) << shown.front().text;
    EXPECT_FALSE(shown.front().afterAnAnswer);
    settle([this] { return model().showingAppConflict() || !model().cleaning(); });
    ASSERT_TRUE(model().showingAppConflict());
    // The figure reached when the sheet opens is kept, because the second half has to go on from
    // it and not begin again at 0.
    const std::size_t beforeSheet = countOf(shown.back().text).first;
    flow().skipApp();
    settle([this] { return model().showingReview() || !model().cleaning(); });
    ASSERT_TRUE(model().showingReview());
    EXPECT_EQ(model().review()->request.plan.entries.size(), 2u);

    std::vector<std::string> texts;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        texts.push_back(shown[i].text);
        if (i > 0) {
            EXPECT_GE(countOf(shown[i].text).first, countOf(shown[i - 1].text).first)
                << shown[i].text;
            EXPECT_EQ(countOf(shown[i].text).second, countOf(shown.front().text).second)
                << shown[i].text;
        }
    }
    EXPECT_THAT(texts, Contains(StartsWith("Git \u00B7 ")));
    // Three projects, but more checks than that: the total is not the projects'.
    EXPECT_GT(countOf(shown.front().text).second, 3u);
    const auto [done, total] = countOf(shown.back().text);
    EXPECT_EQ(done, total) << shown.back().text;
    EXPECT_GE(done, beforeSheet);
}

// A restore from the cleaning history takes the rows it brought back out of
// the selection, so the next clean-up (permanent perhaps) does not take them
// again unasked.
TEST_F(CleanupFlowTest, ARestoredRowIsNotSelectedAfterTheRescan) {
    const std::string folder = thumbnails();
    home_.write(".cache/thumbnails/normal/a.png", std::string(5000, 'x'));
    show({{kThumbnails, true}});
    cleanAndWait();
    ASSERT_TRUE(model().showingReview());
    flow().confirmReview();
    waitForResult();
    ASSERT_FALSE(fs::exists(folder));
    const std::vector<CleanupRecord> records = history();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].items.size(), 1u);
    const CleanupRecord::Item& item = records[0].items[0];
    LinuxCleanHistory::restore(records[0].id, item.id, home_.home(), std::nullopt, std::nullopt,
                               {});
    ASSERT_TRUE(fs::exists(folder + "/a.png"));
    dashboard_.record(model().restored({item.originalPath}));  // as the history window tells it

    // The rescan the run started took its selection before the restore.
    ASSERT_EQ(dashboard_.scans.size(), 1u);
    // The reference points into the recorded scans and is used before the next scan is recorded,
    // since adding one may move the elements.
    ScanDashboardScanRun& run = dashboard_.scans.back();
    // The rows are scanned with the run's old selection and so arrive selected. The model has to
    // switch the restored row off as it takes the batch in.
    auto rows = LinuxScanEngine::scan({catalogRule(kThumbnails)}, run.selection);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(model().publishScanBatch(LinuxScanBatch::catalog, rows, run.generation, {}));
    auto selected = [this] {
        for (const auto& row : model().state().snapshots) {
            if (row.id() == kThumbnails) {
                return row.isSelected();
            }
        }
        // The answer for a row that was not found is true, so the EXPECT_FALSE below fails as well
        // and an absent row cannot pass for a deselected one.
        ADD_FAILURE() << "no thumbnail row";
        return true;
    };
    EXPECT_FALSE(selected());
    // The next scan starts from the rows as shown.
    model().stateForTesting().scan.running = false;
    dashboard_.record(model().startScan());
    ASSERT_EQ(dashboard_.scans.size(), 2u);
    // Reading with at requires the row to be in the selection with the value false; a row left out
    // of it would throw and fail the test.
    EXPECT_FALSE(dashboard_.scans.back().selection.at(kThumbnails));
}

// A close answer that arrives after its preparation was cancelled and a new
// one started only logs.
TEST_F(CleanupFlowTest, ALateCloseAnswerLeavesANewerPreparationAlone) {
    thumbnails();
    home_.write(".cache/thumbnails/normal/a.png", std::string(5000, 'x'));
    show({{kThumbnails, true}});
    services_.conflicts = [](const std::vector<FileScanSnapshot>&) {
        return std::vector<LinuxAppConflict>{
            {"viewer", {{101, "5"}}, {kThumbnails}, {"Linux Desktop · Thumbnail Cache"}}};
    };
    // Promises and futures can be moved but not copied, while std::function needs a callable that
    // can be copied. Holding the queues through shared pointers lets the function below be copied
    // with the services.
    auto answers = std::make_shared<std::deque<std::promise<bool>>>();
    auto futures = std::make_shared<std::deque<std::future<bool>>>();
    for (int i = 0; i < 2; ++i) {
        answers->emplace_back();
        futures->push_back(answers->back().get_future());
    }
    auto taken = std::make_shared<std::mutex>();
    services_.requestClose = [futures, taken](const LinuxAppConflict&) {
        std::future<bool> answer;
        {
            // The lock covers taking an answer and not waiting for it. Two requests can be open at
            // once here, and one that waited while holding the lock would keep the other from
            // getting its own answer.
            std::lock_guard lock(*taken);
            answer = std::move(futures->front());
            futures->pop_front();
        }
        return answer.get();
    };

    cleanAndWait();
    ASSERT_TRUE(model().showingAppConflict());
    const std::int64_t first = model().cleanPreparation();
    {
        const ui::Node sheet = RunningAppSheet::body(model(), flow());
        ASSERT_TRUE(ui::Query(sheet).press("Ask app to close"));
    }
    EXPECT_TRUE(logged("cleanup app close requested name=viewer"));
    {
        const ui::Node sheet = RunningAppSheet::body(model(), flow());
        ui::Query query(sheet);
        ASSERT_TRUE(query.findButton("Waiting for app\u2026"));
        EXPECT_FALSE(query.findButton("Waiting for app\u2026")->enabled());
        EXPECT_FALSE(query.findButton("Cancel cleaning")->enabled());
        EXPECT_FALSE(query.findButton("Skip this app")->enabled());
    }
    // The sheet's own buttons are disabled while the answer is awaited, but closing the sheet
    // still cancels the preparation. The request already sent is not taken back, and its answer
    // comes later.
    flow().appConflictDismissed();  // the user closed the sheet
    EXPECT_FALSE(model().cleaning());
    EXPECT_TRUE(logged("cleanup preparation cancelled"));

    cleanAndWait();
    ASSERT_TRUE(model().showingAppConflict());
    // Both preparations ask about the same application and process, so the growing number is what
    // tells a late answer from a current one.
    EXPECT_GT(model().cleanPreparation(), first);
    EXPECT_FALSE(model().appConflict()->closePending);

    (*answers)[0].set_value(true);
    // The log line shows that the late answer has reached the main thread. Checking earlier would
    // pass simply because nothing had arrived yet.
    settle([this] { return logged("cleanup app close result name=viewer closed=true"); });
    EXPECT_TRUE(model().showingAppConflict());
    EXPECT_EQ(model().appConflict()->index, 0u);
    EXPECT_FALSE(model().appConflict()->selection.empty());
    EXPECT_TRUE(model().appConflict()->closeError.empty());

    // This preparation's own answer counts: the application stayed.
    flow().askAppToClose();
    (*answers)[1].set_value(false);
    // A refusal leaves the sheet up with its error, so appConflict can still be read in this
    // condition. An answer of true would take the conflict away.
    settle([this] { return !model().appConflict()->closePending; });
    EXPECT_EQ(model().appConflict()->closeError, CleanupSteps::kAppDidNotClose);
    EXPECT_TRUE(model().showingAppConflict());
    flow().skipApp();
    EXPECT_FALSE(model().appConflict());  // its error went with it
    // The single selected row is now skipped, so nothing is left to review and the clean ends in a
    // result.
    waitForResult();
}

TEST_F(CleanupFlowTest, LeftoverAppDataGoesToTheTrashOnlyAfterTheExactPhrase) {
    const std::string data = home_.mkdirs(".aider");
    home_.write(".aider/history.md", "conversation");
    const auto& products = LinuxAppDataProduct::supported();
    const auto product = std::find_if(products.begin(), products.end(),
                                      [](const auto& p) { return p.id == "ai.aider-uninstall"; });
    ASSERT_NE(product, products.end());
    settings_.set(settings::moveToTrash, false);  // app data goes to the Trash all the same

    model().stateForTesting().appDataPickerRequest = true;
    settings_.set(settings::linuxShowAppDataPicker, true);
    // Taking up the request opens the picker and clears the stored setting, so that the picker
    // does not open again later for the same request.
    AppDataLeftovers::consumeAppDataRequest(flow());
    EXPECT_TRUE(model().showingAppDataPicker());
    EXPECT_FALSE(settings_.value(settings::linuxShowAppDataPicker));
    {
        const ui::Node picker = AppDataSheets::picker(model(), flow());
        ui::Query query(picker);
        EXPECT_TRUE(query.showsText("Aider"));  // tool and name are the same
        EXPECT_TRUE(query.showsText("Rust · Rust user toolchains"));
    }
    ScanDashboardActions actions;  // a tool card's "Clean…"
    CleanupSheets::connect(actions, flow());
    actions.prepareAppDataRemoval(*product);
    settle([this] { return model().showingAppDataRemoval(); });
    ASSERT_TRUE(model().appDataRemovalPlan());
    ASSERT_EQ(model().appDataRemovalPlan()->entries.size(), 1u);

    // Whether the button is enabled is settled when the sheet is built, so the sheet is made anew
    // for each check. Building it also takes a new flow with the current services.
    auto review = [this] { return AppDataSheets::review(model(), flow()); };
    auto removable = [&review] {
        const ui::Node sheet = review();
        return ui::Query(sheet).findButton("Move listed data to Trash")->enabled();
    };
    {
        const ui::Node sheet = review();
        ui::Query query(sheet);
        EXPECT_TRUE(query.showsText("Remove Aider data"));
        EXPECT_EQ(AppDataLeftovers::removalTitle("Docker CLI user data"),
                  "Remove Docker CLI user data");
        EXPECT_TRUE(query.showsText(
            "1 data folders \u00B7 about " +
            ScanDashboardModel::format(model().appDataRemovalPlan()->estimatedBytes())));
        EXPECT_TRUE(query.showsText(data));
    }
    EXPECT_FALSE(removable());
    // The variants differ in case, by a space after or before, and by a cut-off end. None may
    // enable the button, so the typed text is compared as it is, without trimming or folding case.
    for (const std::string typed : {"remove data", "REMOVE DATA ", " REMOVE DATA", "REMOVE"}) {
        const ui::Node sheet = review();
        ASSERT_TRUE(ui::Query(sheet).enterText("REMOVE DATA", typed));
        EXPECT_FALSE(removable()) << typed;
    }
    {
        const ui::Node sheet = review();
        ASSERT_TRUE(ui::Query(sheet).enterText("REMOVE DATA", "REMOVE DATA"));
    }
    EXPECT_TRUE(removable());

    // A program of the product started since the plan came: the
    // confirmation looks again, removes nothing and says so.
    services_.blockingProcess = [](const std::string& id) {
        return id == "ai.aider-uninstall" ? std::optional<std::string>("aider") : std::nullopt;
    };
    {
        const ui::Node sheet = review();
        ASSERT_TRUE(ui::Query(sheet).press("Move listed data to Trash"));
    }
    settle([this] { return model().appDataReview()->running.has_value(); });
    EXPECT_FALSE(model().cleaning());
    {
        const ui::Node sheet = review();
        ui::Query query(sheet);
        EXPECT_TRUE(
            query.showsText("Aider is running (aider). Quit it before continuing. No data "
                            "will be removed while it is running."));
    }

    // Once it has quit, the same button runs the removal.
    services_.blockingProcess = [](const std::string&) { return std::optional<std::string>(); };
    // The phrase typed before still counts, so the user can press the button again without
    // entering it a second time.
    EXPECT_TRUE(removable());
    {
        const ui::Node sheet = review();
        ASSERT_TRUE(ui::Query(sheet).press("Move listed data to Trash"));
    }
    settle([this] { return !model().showingAppDataRemoval(); });
    // The sheet goes when the run starts, and a run over one small folder may have ended by the
    // time the loop returns, so either state is right.
    EXPECT_TRUE(model().cleaning() || model().showingCleanResult());
    // The window reports the sheet's closing after the run has begun. This must not cancel the
    // run, which the wait for its result confirms.
    AppDataLeftovers::removalDismissed(flow());  // the sheet went
    waitForResult();
    EXPECT_FALSE(fs::exists(data));
    EXPECT_THAT(testing::runProgram("trash-list").out, HasSubstr(data));
    const auto records = history();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].mode, CleanupMode::trash);
    EXPECT_TRUE(logged("cleanup started fileItems=1 modelFiles=0 commandCategories=0 mode=trash"));
    EXPECT_EQ(dashboard_.scans.size(), 1u);
    EXPECT_FALSE(model().appDataProduct());
}

TEST_F(CleanupFlowTest, ChoosingAProductWhileAScanRunsOpensNoReview) {
    model().stateForTesting().scan.running = true;
    // The picker is opened by setting the phase directly, because the test is about choosing a
    // product and not about how the picker came up.
    model().appDataPhaseForTesting() = app_data_phase::Picking{};
    const ui::Node picker = AppDataSheets::picker(model(), flow());
    ui::Query query(picker);
    auto buttons = query.findAll([](const ui::Node& node) {
        return node.kind == ui::Kind::button && node.text == "Clean\u2026";
    });
    // One button for each supported product shows that the list is complete, so the first can
    // stand for the others.
    ASSERT_EQ(buttons.size(), LinuxAppDataProduct::supported().size());
    buttons.front().node->action();
    EXPECT_FALSE(model().showingAppDataPicker());
    EXPECT_FALSE(model().appDataProduct());
    // There is no event to wait for when nothing should happen. One pass lets through whatever the
    // press may have posted, and the review must still be closed after it.
    loop_.runOnePass();
    EXPECT_FALSE(model().showingAppDataRemoval());
}

}  // namespace
}  // namespace quorvel
