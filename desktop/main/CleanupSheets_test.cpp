/*
 * Checks the clean-up sheets and the pure decisions behind them; no clean-up is run. Most tests
 * put a phase straight into the model, draw one sheet's body into a node tree and query that tree
 * for texts and buttons. The CleanupSheetsTest cases instead attach the sheets to a page in a
 * ui::Host with a run loop, which shows when a sheet appears, in what order, and what a user's
 * close does. Sheets ties the recording dashboard, its model and a flow together, and entry,
 * planOf and item build data with known sizes so that totals can be worked out by hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/main/AppDataLeftovers.hpp"
#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/CleanupResultSheet.hpp"
#include "desktop/main/CleanupReviewSheet.hpp"
#include "desktop/main/CleanupSheets.hpp"
#include "desktop/main/RunningAppSheet.hpp"
#include "desktop/main/ScanDashboardTesting.hpp"
#include "desktop/main/SelectionWarningSheet.hpp"
#include "desktop/ui/Host.hpp"
#include "desktop/ui/Palette.hpp"
#include "desktop/ui/Query.hpp"
#include "platform/Text.hpp"
#include "platform/rt/MainRunLoop.hpp"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kGB;
using testing::makeRow;

using State = CleanupRecord::State;

// A model the sheets are drawn from; no task ever runs: the work the model
// starts is recorded, and a render goes to changed.
struct Sheets {
    // Declared first because model points into it and the flow's callback records to it. Members
    // are built in this order and destroyed in reverse, so the dashboard outlives both.
    testing::RecordingDashboard dashboard;
    // Shares no ownership: the empty owner makes this a plain pointer in the form the flow
    // expects, and dropping it deletes nothing. The model lives exactly as long as dashboard.
    std::shared_ptr<ScanDashboardModel> model{std::shared_ptr<void>(), &dashboard.model};
    // Empty unless a test has a host to tell; the callback below checks it before each call.
    std::function<void()> changed;
    // The callback captures this, so a Sheets has to stay where it was built. A copy or a moved
    // object would still report to the old one.
    CleanupFlow flow{model, CleanupServices{}, CleanupWindow{[this](ScanDashboardEffects effects) {
                         dashboard.record(std::move(effects));
                         if (changed) {
                             changed();
                         }
                     }}};
    ScanDashboardModel& m() { return dashboard.model; }
};

// The default of 1000 bytes lets a plan's total be read off its length: 30 entries make 30,000
// bytes.
LinuxCleanupEntry entry(const std::string& path, std::int64_t bytes = 1000) {
    LinuxCleanupEntry e;
    e.categoryID = "node.npm";
    e.categoryName = "npm Cache";
    e.url = path;
    e.sizeBytes = bytes;
    return e;
}

// The paths are numbered from item0, so a test can tell by name which entries a capped list shows.
LinuxCleanupPlan planOf(std::size_t entries, std::vector<std::string> skipped = {}) {
    LinuxCleanupPlan plan;
    for (std::size_t i = 0; i < entries; ++i) {
        plan.entries.push_back(entry("/home/u/.npm/_cacache/item" + std::to_string(i)));
    }
    plan.skippedPaths = std::move(skipped);
    return plan;
}

// The first row meets every condition for running at once, and each row after it breaks exactly
// one. A wrong result therefore points at the condition its name tells.
TEST(CleanupDecisionTest, OnlyAFirstCleanDoneAllSafeSelectionWithoutRefusalsRunsAtOnce) {
    LinuxModelCleanupPlan models;
    models.files = {"/home/u/.ollama/models/blobs/sha256-1"};
    LinuxModelCleanupPlan tagsOnly;
    // Tags without files, so the case shows that tags alone are enough to ask for the review.
    tagsOnly.ollamaTags = {"llama:latest"};
    struct Case {
        std::string name;
        bool confirm;
        bool firstDone;
        CleanupSteps::Risk risk;
        std::vector<std::string> refused;
        bool command;
        LinuxModelCleanupPlan modelPlan;
        bool runs;
    };
    for (const auto& c : std::vector<Case>{
             {"all safe after the first clean", false, true, {}, {}, false, {}, true},
             {"the first clean", false, false, {}, {}, false, {}, false},
             {"confirmBeforeCleaning", true, true, {}, {}, false, {}, false},
             {"a caution row", false, true, {true, false}, {}, false, {}, false},
             {"a danger row", false, true, {false, true}, {}, false, {}, false},
             {"a refused path", false, true, {}, {"Skipped: x"}, false, {}, false},
             {"a tool command", false, true, {}, {}, true, {}, false},
             {"model files", false, true, {}, {}, false, models, false},
             {"Ollama tags", false, true, {}, {}, false, tagsOnly, false},
         }) {
        std::vector<FileScanSnapshot> commands;
        if (c.command) {
            commands.push_back(makeRow("docker.images", "Docker", 5, true));
        }
        // The plan has one entry in each case; the refused paths travel as its skipped paths.
        EXPECT_EQ(CleanupSteps::runsWithoutReview(c.confirm, c.firstDone, c.risk,
                                                  planOf(1, c.refused), commands, c.modelPlan),
                  c.runs)
            << c.name;
    }
    // A high-risk row is neither warning nor danger.
    const auto risk = CleanupSteps::selectedRisk(
        {makeRow("linux.crash", "Linux Desktop", 5, true, false),
         makeRow("node.npm", "Node.js", 5, true), makeRow("java.sbt", "Java", 5, false, false)});
    EXPECT_TRUE(risk.warning);
    EXPECT_FALSE(risk.danger);
}

// The ids are given with zed.logs first, but the set puts node.npm ahead of it. No row has the id
// zed.logs, so that line falls back to the id, while node.npm is named by its rule.
TEST(CleanupDecisionTest, SkipLinesNameTheRuleInIdOrderOrTheIdItself) {
    EXPECT_THAT(CleanupSteps::skipLines({"zed.logs", "node.npm"},
                                        {makeRow("node.npm", "Node.js", 1, true)}),
                ElementsAre("Skipped node.npm name: its application was left running.",
                            "Skipped zed.logs: its application was left running."));
}

TEST(CleanupSummaryTest, TheStatusLineTellsModeCountsFailuresAndAHistoryThatWasNotSaved) {
    using Summary = CleanupSteps::Summary;
    // Made with the program's own formatter, so the cases check the sentence around the size and
    // not how a size is written.
    const std::string twelve = text::formatByteCount(12 * kGB);
    struct Case {
        std::string name;
        Summary summary;
        std::string message;
    };
    // These lists fill the fields in declaration order: mode, items, bytes, command rows, commands
    // succeeded, file and model failures, command errors, history error, and the flag that nothing
    // was trashed. A field put in between would shift the values after it.
    Summary trash{CleanupMode::trash, 7322, 12 * kGB, 0, 0, {}, {}, ""};
    Summary empty{CleanupMode::trash, 0, 0, 0, 0, {}, {}, ""};
    Summary permanent{CleanupMode::permanent, 12, 12 * kGB, 0, 0, {}, {}, ""};
    // Three commands, two completed and three errors: the message quotes the first two errors and
    // leaves e3 out.
    Summary commands{CleanupMode::permanent, 0, 0, 3, 2, {}, {"e1", "e2", "e3"}, ""};
    // The count covers all three failures although only f1 and f2 are quoted, so the reader still
    // learns that there were more.
    Summary failures{CleanupMode::trash, 1, 12 * kGB, 0, 0, {"f1", "f2", "f3"}, {}, ""};
    Summary unsaved{CleanupMode::trash, 12, 12 * kGB, 0, 0, {}, {}, "disk full"};
    Summary unsavedPermanent{CleanupMode::permanent, 12, 12 * kGB, 0, 0, {}, {}, "disk full", true};
    // Trash mode with nothing moved: the flag, not the mode, removes the advice about emptying the
    // Trash. In unsaved the flag keeps its default of false, so the advice stays.
    Summary unsavedNothingTrashed{CleanupMode::trash, 0, 0, 0, 0, {"f1"}, {}, "disk full", true};
    for (const auto& c : std::vector<Case>{
             {"trash", trash,
              "Moved to Trash 7,322 items (about " + twelve +
                  "). Empty Trash to reclaim disk space."},
             {"trash of nothing", empty, "Moved to Trash 0 items (about 0 bytes)."},
             {"permanent", permanent, "Deleted 12 items (about " + twelve + ")."},
             {"commands", commands,
              "Deleted 0 items (about 0 bytes). Tool commands completed 2 actions; actual freed "
              "space may differ from estimates. Command errors: e1 | e2"},
             {"three failures", failures,
              "Moved to Trash 1 items (about " + twelve +
                  "). Empty Trash to reclaim disk space. 3 paths failed or were skipped: f1 | f2"},
             {"history not saved", unsaved,
              "Moved to Trash 12 items (about " + twelve +
                  "). Empty Trash to reclaim disk space. WARNING: History could not be saved (disk "
                  "full); do not empty Trash until you have restored anything you need."},
             // Nothing went to the Trash: no advice about emptying it.
             {"permanent, history not saved", unsavedPermanent,
              "Deleted 12 items (about " + twelve +
                  "). WARNING: History could not be saved (disk full)."},
             {"nothing trashed, history not saved", unsavedNothingTrashed,
              "Moved to Trash 0 items (about 0 bytes). 1 paths failed or were skipped: f1 "
              "WARNING: History could not be saved (disk full)."},
         }) {
        EXPECT_EQ(CleanupSteps::summaryMessage(c.summary), c.message) << c.name;
    }
    // The log's "failures=" counts file and model failures and command errors.
    Summary both = failures;
    // The copy already has three failures; two command errors bring the figure to 5.
    both.commandErrors = {"e1", "e2"};
    EXPECT_EQ(CleanupSteps::failureCount(both), 5u);
}

// Covers the edge of the cap: 30 entries fit exactly, 31 leave one over, and 6,006 show the
// grouping by thousands. The 45 model files count in each total, which gives 75, 76 and 6,051
// actions.
TEST(CleanupReviewSheetTest, ListsThirtyPathsAndCountsTheRest) {
    struct Case {
        std::size_t entries;
        const char* more;  // "" for no "more" line
        const char* actions;
    };
    // Counts read as the clean button's do: grouped by thousands.
    for (const Case& c : {Case{30, "", "75 actions"}, Case{31, "\u2026and 1 more", "76 actions"},
                          Case{6006, "\u2026and 5,976 more", "6,051 actions"}}) {
        const std::size_t entries = c.entries;
        Sheets sheets;
        LinuxModelCleanupPlan models;
        for (int i = 0; i < 45; ++i) {
            models.files.push_back("/home/u/.ollama/models/blobs/b" + std::to_string(i));
        }
        // An odd amount beside the entries' round thousands, so a total that left out the model
        // files would show: 30 entries must read as 30,500 bytes.
        models.estimatedBytes = 500;
        sheets.m().cleanupPhaseForTesting() = cleanup_phase::Review{
            .request = {.plan = planOf(entries), .modelPlan = models, .mode = CleanupMode::trash}};
        const ui::Node body = CleanupReviewSheet::body(sheets.m(), sheets.flow);
        ui::Query query(body);
        const auto texts = query.texts();
        // Numbering starts at 0, so item29 is the thirtieth path and item30 the first one past the
        // cap.
        EXPECT_TRUE(query.showsText("/home/u/.npm/_cacache/item29"));
        EXPECT_FALSE(query.showsText("/home/u/.npm/_cacache/item30"));
        EXPECT_EQ(query.showsText(c.more), entries > 30) << entries;
        // The model files are capped separately: b29 is shown however many entries come before it.
        EXPECT_TRUE(query.showsText("/home/u/.ollama/models/blobs/b29"));
        EXPECT_FALSE(query.showsText("/home/u/.ollama/models/blobs/b30"));
        EXPECT_TRUE(query.showsText(std::string(c.actions) + " \u00B7 about " +
                                    text::formatByteCount(1000 * entries + 500) + " estimated"));
        EXPECT_TRUE(query.showsText("Move to Trash \u00B7 empty Trash later to reclaim space"));
        EXPECT_TRUE(query.findButton("Move to Trash"));
    }
}

// No entries, two commands and five skips, two from the request and three from the plan. This
// reaches the cap on skip lines and makes the commands the only source of the action count and of
// the total.
TEST(CleanupReviewSheetTest, SkipLinesCommandsModesAndFontSizes) {
    Sheets sheets;
    ScanDashboardModel& m = sheets.m();
    m.cleanupPhaseForTesting() = cleanup_phase::Review{
        .request = {.plan = planOf(0, {"p1", "p2", "p3"}),
                    .commands = {makeRow("docker.images", "Docker", 2 * kGB, true),
                                 makeRow("apt.downloads", "APT", kGB, true)},
                    .mode = CleanupMode::permanent,
                    .skipped = {"s1", "s2"}},
        .hasDanger = true};
    // This size scales the text by 1.4, so the title of 22 comes to 30.8 and the lines of 12 to
    // 16.8, as checked at the end.
    m.stateForTesting().fontSizePreference = "extraLarge";
    const ui::Node body = CleanupReviewSheet::body(m, sheets.flow);
    ui::Query query(body);
    EXPECT_TRUE(query.showsText("5 items will be skipped:"));
    for (const char* shown : {"s1", "s2", "p1", "p2"}) {
        EXPECT_TRUE(query.showsText(shown)) << shown;
    }
    // The fifth line is past the cap of four. The request's skips come first, so it is the plan's
    // last path that is dropped, while the heading still counts it.
    EXPECT_FALSE(query.showsText("p3"));
    // Commands alone make up these figures: 2 actions, and 2 GB plus 1 GB.
    EXPECT_TRUE(
        query.showsText("2 actions \u00B7 about " + text::formatByteCount(3 * kGB) + " estimated"));
    EXPECT_TRUE(query.showsText("Docker \u00B7 docker.images name \u00B7 about " +
                                text::formatByteCount(2 * kGB)));
    EXPECT_THAT(query.texts(),
                ::testing::Contains(HasSubstr("Tool cleanup commands are permanent")));
    // Only hasDanger was set; the two risk lines are independent of each other.
    EXPECT_FALSE(
        query.showsText("Warning category selected. Close the affected app before continuing."));
    EXPECT_TRUE(
        query.showsText("Danger category selected. Close the affected app before continuing."));
    const auto mode = query.findText("Delete permanently \u00B7 cannot be undone");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->environment.foreground, Palette::danger);
    EXPECT_TRUE(query.findButton("Delete Permanently"));
    EXPECT_DOUBLE_EQ(query.findText("Review cleaning")->environment.font.size, 22 * 1.4);
    EXPECT_DOUBLE_EQ(query.findText("s1")->environment.font.size, 12 * 1.4);
}

// Enter never deletes for good: a permanent review's default is Cancel; a
// Trash review keeps its confirming button as the default.
TEST(CleanupReviewSheetTest, APermanentReviewDefaultsToCancel) {
    Sheets sheets;
    for (const auto mode : {CleanupMode::permanent, CleanupMode::trash}) {
        const bool permanent = mode == CleanupMode::permanent;
        SCOPED_TRACE(permanent ? "permanent" : "trash");
        sheets.m().cleanupPhaseForTesting() =
            cleanup_phase::Review{.request = {.plan = planOf(2), .mode = mode}};
        const ui::Node body = CleanupReviewSheet::body(sheets.m(), sheets.flow);
        // Looks for an explicit mark on the button nodes, which is what defaultButton leaves
        // there.
        const auto marked = ui::Query(body).findAll([](const ui::Node& n) {
            return n.kind == ui::Kind::button && n.modifiers.defaultButton;
        });
        if (permanent) {
            ASSERT_EQ(marked.size(), 1u);
            EXPECT_EQ(marked[0].text(), "Cancel");
        } else {
            // A Trash review marks neither button, so the choice of default is left to the
            // toolkit; the confirming button only has to be present.
            EXPECT_TRUE(marked.empty());
            EXPECT_TRUE(ui::Query(body).findButton("Move to Trash"));
        }
    }
}

// The sheets open at their minimum width: every text but the title wraps to
// its full height, a path whole in its text and its tooltip.
void expectNothingCut(const ui::Node& body, const std::vector<std::string>& paths) {
    // Gathers the text nodes together with what they inherit, since a line limit may be set on a
    // parent.
    const auto texts =
        ui::Query(body).findAll([](const ui::Node& n) { return n.kind == ui::Kind::text; });
    // A failed ASSERT leaves only this helper; the test that called it goes on with its next
    // statement.
    ASSERT_FALSE(texts.empty());
    std::size_t pathsShown = 0;
    for (const auto& found : texts) {
        const std::string& shown = found.text();
        // The titles of the two sheets checked with this helper, which are left out because they
        // are not set to wrap.
        if (shown == "Review cleaning" || shown == "Review selection") {
            continue;
        }
        // Fixed height with free width is what makes a text wrap in full: a fixed width would run
        // past the sheet, and a line limit would cut the end.
        EXPECT_TRUE(found.node->modifiers.fixedHeight) << shown;
        EXPECT_FALSE(found.node->modifiers.fixedWidth) << shown;
        EXPECT_FALSE(found.environment.lineLimit) << shown;
        auto path = std::find_if(paths.begin(), paths.end(),
                                 [&](const std::string& p) { return p == shown; });
        if (path != paths.end()) {
            ++pathsShown;
            EXPECT_EQ(found.tooltip(), *path);
        }
    }
    // Catches a path that was shortened or split: its text would equal none of the given ones, and
    // the count would fall short.
    EXPECT_EQ(pathsShown, paths.size());
}

// Cancelled, or closed by the user, a review leaves nothing of itself: the
// sheet drawn as it closes (or a later one) shows none of its commands or
// skip lines.
TEST(CleanupReviewSheetTest, ACancelledReviewLeavesNoCommandsOrSkipLines) {
    // Both ways out are tried: the sheet's own close calls reviewDismissed, the Cancel button
    // cancelReview. Either has to end the phase.
    for (bool byUser : {false, true}) {
        Sheets sheets;
        sheets.m().cleanupPhaseForTesting() = cleanup_phase::Review{
            .request = {.plan = planOf(1),
                        .commands = {makeRow("docker.images", "Docker", 2 * kGB, true)},
                        .mode = CleanupMode::permanent,
                        .skipped = {"Skipped Zed Cache: its application was left running."}}};
        byUser ? sheets.flow.reviewDismissed() : sheets.flow.cancelReview();
        EXPECT_FALSE(sheets.m().cleaning()) << byUser;
        // Drawn after the phase is gone, as happens while a sheet closes, so the texts come from
        // the empty review.
        const ui::Node body = CleanupReviewSheet::body(sheets.m(), sheets.flow);
        const auto texts = ui::Query(body).texts();
        EXPECT_THAT(texts, ::testing::Not(::testing::Contains(HasSubstr("docker.images"))));
        EXPECT_THAT(texts, ::testing::Not(::testing::Contains(HasSubstr("Skipped Zed Cache"))));
        EXPECT_THAT(texts, ::testing::Not(::testing::Contains(HasSubstr("Tool cleanup commands"))));
    }
}

TEST(CleanupReviewSheetTest, NothingIsCutAtTheSheetsWidth) {
    Sheets sheets;
    ScanDashboardModel& m = sheets.m();
    m.stateForTesting().fontSizePreference = "extraLarge";
    const std::string cache = "/home/u/.cache/go-build";
    // A long file name without a slash near its end, and below it skip messages that carry whole
    // paths: the lines most likely to outgrow a narrow sheet at the largest text.
    LinuxModelCleanupPlan models;
    models.files = {"/home/u/.ollama/models/blobs/sha256-0123456789abcdef"};
    m.cleanupPhaseForTesting() = cleanup_phase::Review{
        .request = {.plan = planOf(
                        2, {"Cannot inspect cache folder: " + cache + "/0a: Permission denied",
                            "Unsupported cache item: " + cache + "/a1/socket"}),
                    .modelPlan = models,
                    .commands = {makeRow("docker.images", "Docker", 2 * kGB, true)},
                    .mode = CleanupMode::trash},
        .hasWarning = true,
        .hasDanger = true};
    // Three paths are expected in all: this model file and the plan's two entries.
    std::vector<std::string> paths = {models.files[0]};
    for (const auto& e : m.review()->request.plan.entries) {
        paths.push_back(e.url);
    }
    expectNothingCut(CleanupReviewSheet::body(m, sheets.flow), paths);

    // The selection warning is drawn from a model of its own. It lists categories and no paths, so
    // the helper gets an empty list and checks only the wrapping.
    Sheets warning;
    warning.dashboard.show({makeRow("java.sbt", "Java", kGB, false, false),
                            makeRow("docker.images", "Docker", kGB, false, false)});
    warning.m().stateForTesting().selectionWarning = {"java.sbt", "docker.images"};
    warning.m().stateForTesting().fontSizePreference = "extraLarge";
    expectNothingCut(SelectionWarningSheet::body(warning.m(), warning.flow), {});
}

TEST(CleanupReviewSheetTest, WrappedPathsBreakBeforeASlashOrHard) {
    // 70 characters with no slash after the first, so only the hard limit applies: 62 on the first
    // line and 8 on the second.
    const std::string seventy = "/" + std::string(69, 'a');
    EXPECT_EQ(CleanupReviewSheet::wrappedReviewPath(seventy),
              seventy.substr(0, 62) + "\n" + seventy.substr(62));
    // 60 characters whose last slash is the seventh. No slash comes after the 52nd character and
    // the hard limit is not reached, so the path stays on one line.
    const std::string sixty = "/aa/bb/" + std::string(53, 'c');
    EXPECT_EQ(CleanupReviewSheet::wrappedReviewPath(sixty), sixty);
    // The second slash comes when the line holds 54 characters, past the 52 that allow a break.
    // The first line keeps those 54, and the slash opens the second line, which has 11.
    const std::string slash55 = "/" + std::string(53, 'x') + "/" + std::string(10, 'y');
    EXPECT_EQ(CleanupReviewSheet::wrappedReviewPath(slash55),
              slash55.substr(0, 54) + "\n" + slash55.substr(54));
    EXPECT_EQ(CleanupReviewSheet::wrappedReviewPath(""), "");
    // Characters, not bytes: 62 two-byte letters still make one line.
    std::string wide;
    // These 62 letters take 124 bytes, so counting bytes would split them. They also sit right at
    // the limit: a line is closed only before a 63rd character.
    for (int i = 0; i < 62; ++i) {
        wide += "\u00E9";
    }
    EXPECT_EQ(CleanupReviewSheet::wrappedReviewPath(wide), wide);
}

TEST(SelectionWarningSheetTest, CountsRiskyAndPendingRowsAndSelectsEveryRequestedId) {
    struct Case {
        std::string name;
        std::vector<FileScanSnapshot> rows;
        std::vector<std::string> ids;
        std::string warning;
        std::string confirm;
        bool commandParagraph;
    };
    for (const auto& c : std::vector<Case>{
             {"one safe and two risky",
              {makeRow("node.npm", "Node.js", kGB, false),
               makeRow("java.sbt", "Java", kGB, false, false),
               makeRow("linux.crash", "Linux Desktop", kGB, false, false)},
              {"node.npm", "java.sbt", "linux.crash"},
              "2 selected categories need extra care. Nothing has been selected yet.",
              "Select 3 categories",
              false},
             {"one risky command",
              {makeRow("docker.images", "Docker", kGB, false, false)},
              {"docker.images"},
              "1 selected category needs extra care. Nothing has been selected yet.",
              "Select 1 category",
              true},
             {"already selected and unknown ids",
              {makeRow("java.sbt", "Java", kGB, false, false),
               makeRow("linux.crash", "Linux Desktop", kGB, true, false)},
              {"java.sbt", "linux.crash", "gone.rule"},
              "1 selected category needs extra care. Nothing has been selected yet.",
              "Select 1 category",
              false},
         }) {
        Sheets sheets;
        sheets.dashboard.show(c.rows);
        // The requested ids are kept in the model's state, not in a clean-up phase; being set is
        // what makes the sheet show.
        sheets.m().stateForTesting().selectionWarning = c.ids;
        const ui::Node body = SelectionWarningSheet::body(sheets.m(), sheets.flow);
        ui::Query query(body);
        EXPECT_TRUE(query.showsText(c.warning)) << c.name;
        // The paragraph about commands belongs only to a request with a tool command, here
        // docker.images.
        EXPECT_EQ(query.showsText("Package-manager and container actions cannot be restored from "
                                  "Trash. Some require administrator authorization or remove a "
                                  "rollback option."),
                  c.commandParagraph)
            << c.name;
        // The safe row is selected with the others but is not listed among the warnings.
        EXPECT_FALSE(query.showsText("\u26A0  Node.js \u00B7 node.npm name \u00B7 " +
                                     text::formatByteCount(kGB)))
            << c.name;
        // The button is found by its label, so this also checks the count in it and the singular
        // "category".
        ASSERT_TRUE(query.press(c.confirm)) << c.name;
        EXPECT_EQ(sheets.dashboard.disclosureCalls, 1) << c.name;
        EXPECT_FALSE(sheets.m().showingSelectionWarning());
        // In the last case this includes the row that was selected before: confirming adds to the
        // selection and does not toggle it.
        for (const auto& row : sheets.m().state().snapshots) {
            EXPECT_TRUE(row.isSelected()) << c.name << " " << row.id();
        }
    }
    // The way out by Cancel, with a fresh model: the row stays unselected, no disclosure is
    // recorded, and the request is dropped so that the sheet goes away.
    Sheets sheets;
    sheets.dashboard.show({makeRow("java.sbt", "Java", kGB, false, false)});
    sheets.m().stateForTesting().selectionWarning = {"java.sbt"};
    const ui::Node body = SelectionWarningSheet::body(sheets.m(), sheets.flow);
    ui::Query query(body);
    EXPECT_TRUE(
        query.showsText("\u26A0  Java \u00B7 java.sbt name \u00B7 " + text::formatByteCount(kGB)));
    EXPECT_TRUE(query.showsText("java.sbt summary"));
    ASSERT_TRUE(query.press("Cancel"));
    EXPECT_EQ(sheets.dashboard.disclosureCalls, 0);
    EXPECT_FALSE(sheets.m().state().snapshots[0].isSelected());
    EXPECT_FALSE(sheets.m().showingSelectionWarning());
}

// Without a message a failed item has to fall back to the sheet's own words, so the default leaves
// it out.
CleanupRecord::Item item(const std::string& category, std::int64_t bytes, State state,
                         std::optional<std::string> message = std::nullopt) {
    CleanupRecord::Item i;
    i.categoryName = category;
    i.estimatedBytes = bytes;
    i.state = state;
    i.message = std::move(message);
    return i;
}

// The record mixes the states so that each figure has one right answer. Three npm items and one
// Cargo item make 4 handled; two failed items, one skip line and two failed commands make 5
// skipped or failed. The restored item belongs to neither.
TEST(CleanupResultSheetTest, GroupsHandledItemsAndListsCommandsFailuresAndSkips) {
    Sheets sheets;
    CleanupRecord record;
    record.mode = CleanupMode::trash;
    // npm comes first here, while the sheet must show Cargo first, so the order can only come from
    // sorting by name.
    record.items = {item("npm Cache", kGB, State::trashed),
                    item("Cargo Cache", kGB, State::trashed),
                    item("npm Cache", 2 * kGB, State::trashed),
                    item("npm Cache", 3 * kGB, State::trashed),
                    item("pip Cache", kGB, State::failed),
                    item("uv Cache", kGB, State::failed, "changed since the scan"),
                    item("Gone", kGB, State::restored)};
    // The last value is the command's message. Homebrew failed without one and must read "failed",
    // while the build cache shows its own.
    record.commands = {{"docker.images", "Docker images", 1, true, std::nullopt},
                       {"docker.build", "Build cache", 1, false, "daemon not running"},
                       {"brew.cleanup", "Homebrew", 1, false, std::nullopt}};
    record.skipped = {"Skipped x: its application was left running."};
    sheets.m().cleanupPhaseForTesting() = cleanup_phase::Result{.record = record};
    const ui::Node body = CleanupResultSheet::body(sheets.m(), sheets.flow, {});
    ui::Query query(body);
    EXPECT_TRUE(
        query.showsText("4 files handled \u00B7 1 tool actions completed \u00B7 5 skipped "
                        "or failed"));
    EXPECT_TRUE(
        query.showsText("Files moved to Trash still occupy disk space until Trash is "
                        "emptied."));
    const auto texts = query.texts();
    // A text that is not there gets the position past the end, which would pass as the later one
    // in a comparison. The checks that each line is shown guard against that.
    const auto at = [&texts](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) - texts.begin();
    };
    const std::string cargo =
        "\u2713 Cargo Cache: 1 items \u00B7 about " + text::formatByteCount(kGB);
    const std::string npm =
        "\u2713 npm Cache: 3 items \u00B7 about " + text::formatByteCount(6 * kGB);
    ASSERT_TRUE(query.showsText(cargo));
    ASSERT_TRUE(query.showsText(npm));
    EXPECT_LT(at(cargo), at(npm));
    for (const char* line :
         {"\u2713 Docker images: completed", "!  Build cache: daemon not running",
          "!  Homebrew: failed", "! pip Cache: not cleaned", "! uv Cache: changed since the scan",
          "\u2022 Skipped x: its application was left running."}) {
        EXPECT_TRUE(query.showsText(line)) << line;
    }
    // These comparisons fix the order of the groups: handled categories, commands, failed items,
    // skip lines.
    EXPECT_LT(at(npm), at("\u2713 Docker images: completed"));
    EXPECT_LT(at("!  Homebrew: failed"), at("! pip Cache: not cleaned"));
    EXPECT_LT(at("! uv Cache: changed since the scan"),
              at("\u2022 Skipped x: its application was left running."));
    EXPECT_FALSE(query.showsText(std::string("Gone")));
}

TEST(CleanupResultSheetTest, TrashNoteHistoryErrorAndButtons) {
    struct Case {
        std::string name;
        CleanupMode mode;
        State state;
        bool note;
    };
    // The note needs both Trash mode and at least one handled item. The second case lacks the mode
    // and the third the item.
    for (const auto& c :
         std::vector<Case>{{"trash", CleanupMode::trash, State::trashed, true},
                           {"permanent", CleanupMode::permanent, State::deleted, false},
                           {"all failed", CleanupMode::trash, State::failed, false}}) {
        Sheets sheets;
        CleanupRecord record;
        record.mode = c.mode;
        record.items = {item("npm Cache", kGB, c.state)};
        sheets.m().cleanupPhaseForTesting() = cleanup_phase::Result{.record = record};
        const ui::Node body = CleanupResultSheet::body(sheets.m(), sheets.flow, {});
        EXPECT_EQ(ui::Query(body).showsText(
                      "Files moved to Trash still occupy disk space until Trash is emptied."),
                  c.note)
            << c.name;
    }
    Sheets sheets;
    CleanupRecord trashed;
    trashed.items = {item("npm Cache", kGB, State::trashed)};
    sheets.m().cleanupPhaseForTesting() =
        cleanup_phase::Result{.record = trashed, .historyError = "history folder is a symlink"};
    // Counts the calls, so that the History button opening the window twice would be noticed.
    int opened = 0;
    const ui::Node body =
        CleanupResultSheet::body(sheets.m(), sheets.flow, [&opened] { ++opened; });
    ui::Query query(body);
    EXPECT_TRUE(
        query.showsText("History could not be saved: history folder is a symlink. Do not "
                        "empty Trash until you have checked what you need to restore."));
    ASSERT_TRUE(query.press("History"));
    // Going to the history also ends the result, so the sheet does not stay up beside the window
    // it opened.
    EXPECT_FALSE(sheets.m().showingCleanResult());
    EXPECT_EQ(opened, 1);

    // The Trash advice only when the record shows something in the Trash.
    for (const auto& [state, advice] :
         {std::pair{State::trashed, true}, {State::deleted, false}, {State::failed, false}}) {
        // A new model for each state, so that no earlier phase can lend its texts to the next.
        Sheets shown;
        CleanupRecord record;
        record.items = {item("npm Cache", kGB, state)};
        shown.m().cleanupPhaseForTesting() =
            cleanup_phase::Result{.record = record, .historyError = "disk full"};
        const ui::Node shownBody = CleanupResultSheet::body(shown.m(), shown.flow, {});
        ui::Query lines(shownBody);
        EXPECT_EQ(lines.showsText("History could not be saved: disk full. Do not empty Trash "
                                  "until you have checked what you need to restore."),
                  advice);
        // The text is compared as a whole line, so the short form does not match the line that
        // goes on with the advice. Exactly one of the two is expected each time.
        EXPECT_EQ(lines.showsText("History could not be saved: disk full."), !advice);
    }
}

// A Trash run whose every failure is a full disk says what would work.
TEST(CleanupResultSheetTest, AFullDiskInTrashModePointsToPermanentDeletion) {
    // Has a path before the reason, as a failed move reports it, so the match must be made on the
    // end of the message.
    const std::string full = "/home/u/.npm/x: No space left on device";
    const std::string advice =
        "The disk is too full to move anything to the Trash. Turning off Move to Trash in "
        "Settings deletes permanently instead.";
    struct Case {
        const char* name;
        CleanupMode mode;
        std::vector<CleanupRecord::Item> items;
        bool shown;
    };
    // The first case also has a trashed item: successes do not weaken the advice, only a failure
    // with another cause does. The last case has the right message but already deletes
    // permanently, so there is nothing to switch to.
    const std::vector<Case> cases = {
        {"every failure",
         CleanupMode::trash,
         {item("npm Cache", kGB, State::failed, full), item("pip Cache", kGB, State::failed, full),
          item("uv Cache", kGB, State::trashed)},
         true},
        {"another failure too",
         CleanupMode::trash,
         {item("npm Cache", kGB, State::failed, full),
          item("pip Cache", kGB, State::failed, "/x: Permission denied")},
         false},
        {"no failure", CleanupMode::trash, {item("npm Cache", kGB, State::trashed)}, false},
        {"permanent", CleanupMode::permanent, {item("npm Cache", kGB, State::failed, full)}, false},
    };
    for (const auto& c : cases) {
        Sheets sheets;
        CleanupRecord record;
        record.mode = c.mode;
        record.items = c.items;
        sheets.m().cleanupPhaseForTesting() = cleanup_phase::Result{.record = record};
        const ui::Node body = CleanupResultSheet::body(sheets.m(), sheets.flow, {});
        EXPECT_EQ(ui::Query(body).showsText(advice), c.shown) << c.name;
    }
}

// The sheets appear through the window's host and a user's close of one
// ends what it was asking about.
TEST(CleanupSheetsTest, ClosingTheReviewOrTheApplicationSheetEndsTheCleanup) {
    rt::MainRunLoop loop;
    // Set before anything that may post work to the main thread. The inner block destroys the host
    // and the sheets while the loop and the executor are still there, and only then is the
    // executor taken away.
    rt::setMainExecutor(&loop);
    {
        Sheets sheets;
        // The host calls this to build the page, so each build attaches the sheets anew.
        ui::Host host(loop, [&sheets] {
            ui::Node page = ui::text("page");
            CleanupSheets::attach(page, sheets.flow, {});
            return page;
        });
        // Connects the flow's changes to the host. Without it, closing a sheet would change the
        // model but nothing would ask for the page to be drawn again.
        sheets.changed = [&host] { host.markDirty(); };
        sheets.m().cleanupPhaseForTesting() = cleanup_phase::Review{.request = {.plan = planOf(2)}};
        // The phase was set behind the flow's back, so no change was reported and the render has
        // to be asked for here.
        host.render();
        ASSERT_EQ(host.presentedSheets().size(), 1u);
        EXPECT_TRUE(ui::Query(host.presentedSheets()[0]->content).showsText("Review cleaning"));
        // Acts as the user's own close: the sheet's binding is set to false, and that calls
        // reviewDismissed on the flow.
        host.closeSheetAsUser(host.presentedSheets()[0]->id);
        // The close only schedules a render; the list of presented sheets is up to date once the
        // loop has carried it out.
        loop.runUntil([&host] { return !host.renderPending(); });
        EXPECT_TRUE(host.presentedSheets().empty());
        EXPECT_FALSE(sheets.m().cleaning());
        EXPECT_FALSE(sheets.m().review());

        // One conflict is enough to bring up the application sheet. Its values are the program's
        // name, its processes, the ids of the categories it holds, and their labels.
        sheets.m().cleanupPhaseForTesting() = cleanup_phase::AppConflict{
            .selection = {{"node.npm", true}},
            .conflicts = {{"code", {{1, "1"}}, {"node.npm"}, {"Node.js · npm Cache"}}}};
        host.render();
        ASSERT_EQ(host.presentedSheets().size(), 1u);
        host.closeSheetAsUser(host.presentedSheets()[0]->id);
        loop.runUntil([&host] { return !host.renderPending(); });
        EXPECT_FALSE(sheets.m().cleaning());
        EXPECT_FALSE(sheets.m().appConflict());
        // The list is compared whole, so it also shows that closing the review before this logged
        // nothing.
        EXPECT_THAT(sheets.dashboard.logLines, ElementsAre("cleanup preparation cancelled"));

        // A request from another window opens the picker once.
        sheets.m().stateForTesting().appDataPickerRequest = true;
        host.render();
        loop.runUntil([&host] { return !host.renderPending(); });
        EXPECT_TRUE(sheets.m().showingAppDataPicker());
        // The request is taken back once it is answered, so a later render does not open the
        // picker again.
        EXPECT_FALSE(sheets.m().state().appDataPickerRequest);
        ASSERT_EQ(host.presentedSheets().size(), 1u);
        EXPECT_TRUE(
            ui::Query(host.presentedSheets()[0]->content).showsText("Remove leftover app data"));
    }
    rt::setMainExecutor(nullptr);
}

// Sheets up at once stack in the page's order of them. The clean-up's own
// sheets are one at a time, and so are the app-data ones: each phase in its
// place among the others.
TEST(CleanupSheetsTest, SheetsArePresentedInThePagesOrder) {
    rt::MainRunLoop loop;
    rt::setMainExecutor(&loop);
    {
        // Any supported product would do: only its name is needed, for the title expected below.
        const LinuxAppDataProduct product = LinuxAppDataProduct::supported().front();
        const std::string removal = AppDataLeftovers::removalTitle(product.name);
        const AppDataPhase reviewing = app_data_phase::Reviewing{.product = product};
        const AppDataPhase picking = app_data_phase::Picking{};
        struct Case {
            CleanupPhase cleanup;
            AppDataPhase appData;
            std::vector<std::string> expected;
        };
        // Each clean-up phase keeps its own place around the selection warning: the review comes
        // before it, the application sheet and the result after it. The app-data sheets come last
        // in each case.
        const std::vector<Case> cases{
            {cleanup_phase::Review{.request = {.plan = planOf(1)}},
             reviewing,
             {"Review cleaning", "Review selection", removal}},
            {cleanup_phase::Review{.request = {.plan = planOf(1)}},
             picking,
             {"Review cleaning", "Review selection", "Remove leftover app data"}},
            {cleanup_phase::AppConflict{
                 .conflicts = {{"code", {{1, "1"}}, {"node.npm"}, {"Node.js · npm Cache"}}}},
             reviewing,
             {"Review selection", "Application is running", removal}},
            {cleanup_phase::Result{},
             picking,
             {"Review selection", "Cleaning finished", "Remove leftover app data"}},
        };
        for (const auto& [cleanup, appData, expected] : cases) {
            Sheets sheets;
            ui::Host host(loop, [&sheets] {
                ui::Node page = ui::text("page");
                CleanupSheets::attach(page, sheets.flow, {});
                return page;
            });
            ScanDashboardModel& m = sheets.m();
            // All three sources are set before the first render, so the sheets come up together
            // and their order cannot be the order in which they were asked for.
            m.cleanupPhaseForTesting() = cleanup;
            // Even an empty list of ids puts the selection warning up, which is all this test
            // needs of it.
            m.stateForTesting().selectionWarning = std::vector<std::string>{};
            m.appDataPhaseForTesting() = appData;
            host.render();
            std::vector<std::string> titles;
            for (const auto* sheet : host.presentedSheets()) {
                // The first text of each of these sheets is its title, so it identifies the sheet.
                titles.push_back(ui::Query(sheet->content).texts().front());
            }
            EXPECT_EQ(titles, expected);
        }
    }
    rt::setMainExecutor(nullptr);
}

TEST(RunningAppSheetTest, ShowsTheConflictAndItsError) {
    Sheets sheets;
    // Seven processes, pids 10 to 16, are more than the sheet lists. It shows five, up to pid 14,
    // and counts the other two.
    std::vector<LinuxAppProcess> pythons;
    for (std::int32_t pid = 10; pid < 17; ++pid) {
        pythons.push_back({pid, "1", "python3 -m http.server " + std::to_string(pid)});
    }
    // The sheet starts at the second of three conflicts with one asked before it, which must read
    // "2 of 3". The third, an interpreter, is used further down.
    sheets.m().cleanupPhaseForTesting() = cleanup_phase::AppConflict{
        .conflicts = {{"code", {{1, "1"}}, {"a"}, {"VS Code · Cache"}},
                      {"zed", {{2, "1", "/usr/bin/zed --foreground"}}, {"b"}, {"Zed · Cache"}},
                      {"python3", pythons, {"python.pip"}, {"Python · pip Cache"}}},
        .index = 1,
        .asked = 1,
        .closeError = CleanupSteps::kAppDidNotClose};
    // A reference into the phase itself, so the changes below reach the model directly. It holds
    // only as long as the phase is an AppConflict, and is not used after the change to Idle.
    auto& asking = std::get<cleanup_phase::AppConflict>(sheets.m().cleanupPhaseForTesting());
    sheets.m().stateForTesting().fontSizePreference = "large";
    const ui::Node body = RunningAppSheet::body(sheets.m(), sheets.flow);
    ui::Query query(body);
    EXPECT_TRUE(query.showsText("zed (1 processes) \u00B7 2 of 3"));
    // What a close request would end.
    EXPECT_TRUE(query.showsText("pid 2 \u00B7 /usr/bin/zed --foreground"));
    EXPECT_TRUE(query.showsText("\u2022 Zed · Cache"));
    EXPECT_TRUE(query.showsText(RunningAppSheet::kCloseWarning));
    EXPECT_TRUE(query.showsText(CleanupSteps::kAppDidNotClose));
    // This size scales by 1.2, which takes the title from 22 to 26.4.
    EXPECT_DOUBLE_EQ(query.findText("Application is running")->environment.font.size, 22 * 1.2);
    EXPECT_TRUE(query.findButton("Ask app to close")->enabled());
    // Opens at its minimum width, the explanation wrapping inside it.
    EXPECT_EQ(body.modifiers.frame.idealWidth, 480);

    // An interpreter runs the user's own programs: it is only skipped.
    asking.index = 2;
    asking.asked = 2;
    // The error belonged to the conflict before, so it is cleared when the sheet moves on.
    asking.closeError.clear();
    const ui::Node interpreterBody = RunningAppSheet::body(sheets.m(), sheets.flow);
    ui::Query interpreter(interpreterBody);
    EXPECT_TRUE(interpreter.showsText("python3 (7 processes) \u00B7 3 of 3"));
    EXPECT_TRUE(interpreter.showsText("pid 14 \u00B7 python3 -m http.server 14"));
    EXPECT_FALSE(interpreter.showsText("pid 15 \u00B7 python3 -m http.server 15"));
    EXPECT_TRUE(interpreter.showsText("and 2 more"));
    EXPECT_TRUE(interpreter.showsText(RunningAppSheet::interpreterNote(asking.conflicts[2])));
    EXPECT_FALSE(interpreter.showsText(RunningAppSheet::kCloseWarning));
    // With no way to ask for a close, the warning about closing is gone as well, and skipping is
    // the answer offered.
    EXPECT_FALSE(interpreter.findButton("Ask app to close"));
    EXPECT_TRUE(interpreter.findButton("Skip this app")->enabled());

    asking.index = 3;  // past the last: only the title is left
    const ui::Node cancelled = RunningAppSheet::body(sheets.m(), sheets.flow);
    EXPECT_THAT(ui::Query(cancelled).texts(), ElementsAre("Application is running"));
    sheets.m().cleanupPhaseForTesting() = cleanup_phase::Idle{};  // cancelled, as the sheet closes
    // With the phase gone altogether, the sheet must still draw without a conflict to read, and
    // shows the same bare title as with an index past the end.
    const ui::Node closing = RunningAppSheet::body(sheets.m(), sheets.flow);
    EXPECT_THAT(ui::Query(closing).texts(), ElementsAre("Application is running"));
}

}  // namespace
}  // namespace quorvel
