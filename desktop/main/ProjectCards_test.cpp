/*
 * Checks the project card and its info sheet by building their nodes from a fixture model and
 * querying them for texts, boxes, buttons and widths. A test supplies rows through the fixture,
 * sometimes sets state directly, and then builds the card. Clicks travel through the fixture's
 * actions into the model, so their effect is read from the model or from a newly built card. Query
 * results point into the node they came from, so each node is kept in a local that outlives its
 * query.
 */
#include "desktop/main/ProjectCards.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/BuildTimingHistory.hpp"
#include "desktop/main/ProjectInfoSheet.hpp"
#include "desktop/main/ScanDashboardSectionsTesting.hpp"
#include "desktop/ui/Palette.hpp"
#include "platform/PrivateFiles.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::checkboxes;
using testing::checkboxWithTooltip;
using testing::click;
using testing::kGB;
using testing::SectionFixture;

// Written out again instead of shared with the card, so a change of wording there has to be made
// here too.
constexpr const char* kFootnote =
    "Download estimates assume uncached compressed downloads at 15\u201360% of installed size. "
    "Build times are historical measurements; a clean build may take longer. In-use or tracked "
    "files are protected.";

// A project row of folder under the project root, as discovery gives it.
FileScanSnapshot projectRow(const std::string& root, const std::string& folder, std::int64_t bytes,
                            bool selected = false, bool actionable = true,
                            std::string summary = "Rebuilt by its tool.") {
    // The root and folder form the path, and the id is "project." plus that path: /w/app and
    // target give project./w/app/target, so folders of one project never share an id. With
    // actionable false the row cannot be selected, and its summary serves as the reason in
    // tooltips.
    const ProjectArtifact artifact(root + "/" + folder, root, root);
    // Default-selected, so that an actionable row grades safe.
    return FileScanSnapshot(
        FileScanRule("project." + artifact.path, "Project Artifacts", folder, std::move(summary),
                     {artifact.path}, true, actionable, artifact),
        {artifact.path}, bytes, selected);
}

// Builds from the state at the time of the call, so tests call it again after a change.
ui::Node card(SectionFixture& fixture) {
    return ProjectCards::projectArtifactsCard(fixture.model, fixture.actions);
}

// Null when the card has no bar, which some tests expect. The pointer belongs to the queried node
// and must not be used after it.
const ui::Node* shareBar(const ui::Query& query) {
    auto bar = query.findNamed("project share bar");
    return bar ? bar->node : nullptr;
}

// The complete list of texts is compared in order, so a headline, footnote or project line that
// appeared too early would fail here. The first entry is the glyph before the tool name.
TEST(ProjectCardsTest, DuringDiscoveryOnlyTheHeaderAndTheScanningLine) {
    SectionFixture fixture;
    fixture.model.stateForTesting().scan.projectsRunning = true;
    ui::Node node = card(fixture);
    ui::Query query(node);
    EXPECT_EQ(query.texts(),
              (std::vector<std::string>{"\u25A4", "Project Artifacts", "Scanning\u2026",
                                        "selected / all", "Scanning projects\u2026"}));
    EXPECT_EQ(shareBar(query), nullptr);
}

TEST(ProjectCardsTest, HeadlineShareBarLegendAndFootnote) {
    SectionFixture fixture;
    // Dependencies only: the build bar keeps its 2 points.
    fixture.show({projectRow("/w/app", "node_modules", 3 * kGB)});
    {
        // This first card lives in its own block, so its node and query are gone before the model
        // gets other rows.
        ui::Node node = card(fixture);
        ui::Query query(node);
        EXPECT_TRUE(query.showsText("1 project \u00B7 active and inactive"));
        EXPECT_TRUE(
            query.showsText("Choose rebuildable folders to clean. Your projects stay in place."));
        // No speed has been set yet, so the line names the assumed one.
        EXPECT_TRUE(query.showsText("Using an estimated connection speed (20 Mbps)"));
        const ui::Node* bar = shareBar(query);
        ASSERT_NE(bar, nullptr);
        // The build share is 0 * 280 / total = 0, raised to the minimum of 2, while the
        // dependencies take the full 280.
        EXPECT_EQ(bar->children[0].modifiers.frame.width, 2);
        EXPECT_EQ(bar->children[1].modifiers.frame.width, 280);
        EXPECT_EQ(bar->children[0].fill, Palette::accent);
        EXPECT_TRUE(query.showsText("Build output " + ScanDashboardModel::format(0)));
        EXPECT_TRUE(query.showsText("Dependencies " + ScanDashboardModel::format(3 * kGB)));
        EXPECT_TRUE(query.showsText(kFootnote));
        EXPECT_FALSE(query.showsText(
            "In-use or protected folders are shown for context and cannot be selected."));
    }
    // A total of 4 gives 70 per byte, so the parts are 70 and 210 and the minimum plays no role.
    const auto widths = ProjectCards::shareWidths(1, 3);
    EXPECT_DOUBLE_EQ(widths.build, 70);
    EXPECT_DOUBLE_EQ(widths.dependencies, 210);

    // Three projects measuring nothing: no bar or legend, still the footnote.
    fixture.show({projectRow("/w/a", "target", 0), projectRow("/w/b", "target", 0),
                  projectRow("/w/c", "build", 0, false, false, "In use.")});
    // 12,500,000 bytes are 100,000,000 bits, hence the 100 Mbps expected below.
    fixture.model.stateForTesting().downloadSpeed = DownloadSpeedSample{12'500'000, Date{0}};
    ui::Node node = card(fixture);
    ui::Query query(node);
    EXPECT_TRUE(query.showsText("3 projects \u00B7 active and inactive"));
    EXPECT_TRUE(query.showsText("Last measured speed: ~100 Mbps"));
    EXPECT_EQ(shareBar(query), nullptr);
    EXPECT_FALSE(query.showsText("Build output " + ScanDashboardModel::format(0)));
    EXPECT_TRUE(query.showsText(kFootnote));
    // Expected this time because the third project's row is not actionable; the first card had no
    // such row.
    EXPECT_TRUE(query.showsText(
        "In-use or protected folders are shown for context and cannot be selected."));
    // 0 * 88 / 1 is 0, raised to the minimum of 4.
    EXPECT_DOUBLE_EQ(ProjectCards::sizeBarFill(0, 1), 4);
}

TEST(ProjectCardsTest, SizeBarsCompareWithTheLargestProject) {
    // The largest project fills the whole track of 88.
    EXPECT_DOUBLE_EQ(ProjectCards::sizeBarFill(100, 100), 88);
    // 1 * 88 / 100 is 0.88, too thin to see, so the minimum of 4 applies.
    EXPECT_DOUBLE_EQ(ProjectCards::sizeBarFill(1, 100), 4);
    EXPECT_DOUBLE_EQ(ProjectCards::sizeBarFill(50, 100), 44);
    // A maximum of 0 is taken as 1, and the fill has no upper limit: 5 * 88 / 1 = 440.
    EXPECT_DOUBLE_EQ(ProjectCards::sizeBarFill(5, 0), 88 * 5);

    SectionFixture fixture;
    fixture.show({projectRow("/w/small", "target", kGB), projectRow("/w/big", "target", 4 * kGB),
                  projectRow("/w/big", "node_modules", 4 * kGB)});
    ui::Node node = card(fixture);
    ui::Query query(node);
    // A size bar is a layered node with a track and a fill in the warning tint; the test on the
    // second child leaves other layered nodes out.
    auto fills = query.findAll([](const ui::Node& n) {
        return n.kind == ui::Kind::layers && n.children.size() == 2 &&
               n.children[1].fill == Palette::warning;
    });
    ASSERT_EQ(fills.size(), 2u);
    // The two rows of big add up to 8 GB and set the maximum, so its fill equals the track. The 1
    // GB of small then gives 1 * 88 / 8 = 11.
    EXPECT_EQ(fills[0].node->children[0].modifiers.frame.width, 88);
    EXPECT_EQ(fills[0].node->children[1].modifiers.frame.width, 88);
    EXPECT_EQ(fills[1].node->children[1].modifiers.frame.width, 11);
    // Largest project first, with its row count and total.
    auto all = query.texts();
    // The texts of a project line follow each other as name, path and row count, which the offsets
    // below rely on.
    auto big = std::find(all.begin(), all.end(), "big");
    ASSERT_NE(big, all.end());
    EXPECT_EQ(*(big + 1), "/w/big");
    EXPECT_EQ(*(big + 2), "2");
    // Compares positions in the same list: big must come first although small was given first.
    EXPECT_LT(big, std::find(all.begin(), all.end(), "small"));
}

TEST(ProjectCardsTest, ProjectCheckboxesWarningsAndDisclosure) {
    SectionFixture fixture;
    ScanDashboardModel& model = fixture.model;
    // The snapshots keep this order, and the checks below index them by it: 0 is target, 1 is
    // node_modules.
    fixture.show({projectRow("/w/app", "target", 2 * kGB, true),
                  projectRow("/w/app", "node_modules", kGB),
                  projectRow("/w/locked", "build", kGB, false, false, "Used in the last hour."),
                  projectRow("/w/locked", "dist", kGB, false, false, "Tracked by git.")});
    {
        ui::Node node = card(fixture);
        ui::Query query(node);
        auto boxes = checkboxes(query);
        ASSERT_EQ(boxes.size(), 3u);  // card, app, locked; folders are closed
        // One of two selectable rows is selected, for the card as for app. The two locked rows
        // count on neither side.
        EXPECT_EQ(boxes[0].tooltip(), "Partially selected in Project Artifacts");
        EXPECT_EQ(boxes[1].tooltip(), "Partially selected in app");
        EXPECT_FALSE(boxes[2].enabled());
        // With nothing to select, the box is disabled and gives the reason of the project's first
        // protected row.
        EXPECT_EQ(boxes[2].tooltip(), "Used in the last hour.");
        // A protected row grades protected: the first non-safe row's summary.
        auto caution = query.findText("\u26A0");
        ASSERT_TRUE(caution);
        EXPECT_EQ(caution->tooltip(), "Used in the last hour.");
        // Finds the first closed project, which is app: its 3 GB place it before the 2 GB of
        // locked.
        auto open = query.findButton("\u203A");
        ASSERT_TRUE(open);
        EXPECT_EQ(open->tooltip(), "Expand");
        EXPECT_EQ(query.findButton("\u24D8")->tooltip(), "About these folders");
        // The value passed is false here and in the next block, yet this click selects and that
        // one unselects: for a project box the state it was drawn with decides.
        EXPECT_TRUE(click(boxes[1], false));  // partial: selects the rest
    }
    EXPECT_TRUE(model.state().snapshots[1].isSelected());
    {
        // A new card is needed, because the earlier box still carries the partial state from
        // before the click.
        ui::Node node = card(fixture);
        ui::Query query(node);
        EXPECT_TRUE(click(checkboxes(query)[1], false));  // all: unselects
        EXPECT_TRUE(query.press("\u203A"));
    }
    EXPECT_FALSE(model.state().snapshots[0].isSelected());
    EXPECT_FALSE(model.state().snapshots[1].isSelected());
    EXPECT_EQ(model.state().expandedProjects, (std::set<std::string>{"/w/app"}));

    // Open the protected project too: its folder lines show 0 / size.
    fixture.record(model.toggleProject("/w/locked"));
    ui::Node node = card(fixture);
    ui::Query query(node);
    EXPECT_EQ(query
                  .findAll([](const ui::Node& n) {
                      return n.kind == ui::Kind::button && n.text == "\u2304";
                  })
                  .size(),
              2u);
    EXPECT_EQ(query.findButton("\u2304")->tooltip(), "Collapse");
    // The box of the locked project shows the reason of build, its first row, so this tooltip
    // belongs to the dist line alone.
    auto dist = checkboxWithTooltip(query, "Tracked by git.");
    ASSERT_TRUE(dist);
    EXPECT_FALSE(dist->enabled());
    auto all = query.texts();
    // A folder line's texts run name, summary, cost, sizes, caption. The cost at offset 2 is
    // passed over, so the sizes are at 3.
    auto distLine = std::find(all.begin(), all.end(), "dist");
    ASSERT_NE(distLine, all.end());
    EXPECT_EQ(*(distLine + 1), "Tracked by git.");
    EXPECT_EQ(*(distLine + 3),
              ScanDashboardModel::format(0) + " / " + ScanDashboardModel::format(kGB));
    EXPECT_EQ(*(distLine + 4), "selected / all");
    // A folder line's own box takes its row alone.
    auto target = checkboxWithTooltip(query, "Rebuilt by its tool.");
    ASSERT_TRUE(target);
    EXPECT_TRUE(click(*target, true));
    EXPECT_TRUE(model.state().snapshots[0].isSelected());
    EXPECT_FALSE(model.state().snapshots[1].isSelected());
}

TEST(ProjectCardsTest, FolderLinesTellDownloadAndBuildCosts) {
    // Timing files go into a temporary home. Being declared before the fixture, it is destroyed
    // after it.
    testing::TempHome home;
    SectionFixture fixture;
    ScanDashboardModel& model = fixture.model;
    model.services.home = home.path("");
    const FileScanSnapshot recorded = projectRow("/w/app", "target", 2 * kGB);
    const FileScanSnapshot slow = projectRow("/w/app", "build", kGB);
    // Made without a project artifact, so the display data added further down names its project
    // root and relative path.
    const FileScanSnapshot cachedRule(FileScanRule("project./w/app/out", "Project Artifacts", "out",
                                                   "hint", {"/w/app/out"}, false),
                                      {"/w/app/out"}, kGB, false);
    // Writes a timing file where the history looks for it. The row must have a project artifact,
    // because it is dereferenced to find the path; cachedRule has none.
    auto record = [&](const FileScanSnapshot& row, double seconds) {
        privatefiles::writeAtomically(
            BuildTimingHistory::cacheFile(*row.rule().projectArtifact, model.services.home),
            "{\"seconds\": " + std::to_string(seconds) +
                ", \"recordedAt\": 0, \"source\": \"Cargo timing report\"}");
    };
    // The minutes are rounded up: 61 seconds must read as 2 min, while 45 seconds read as under 1
    // min.
    record(recorded, 45);
    record(slow, 61);
    // Read once, as after a scan's projects; the card itself reads no file.
    model.stateForTesting().buildTimeCaptions = LinuxDashboardSession::readBuildTimes(
        {recorded.rule(), slow.rule(), cachedRule.rule()}, model.services.home);
    // Three rules went in, but cachedRule has no recorded timing and so gets no caption.
    EXPECT_EQ(model.state().buildTimeCaptions.size(), 2u);
    // The file is removed after the captions were read. The 2 min line expected below therefore
    // shows that the card takes its text from the state.
    std::filesystem::remove(
        BuildTimingHistory::cacheFile(*slow.rule().projectArtifact, model.services.home));
    LinuxProjectDisplay display;
    display.projectRootPath = "/w/app";
    display.relativePath = "out";
    // The display data is matched by rule id, so this key has to equal the id of cachedRule
    // exactly.
    model.stateForTesting().snapshots =
        model.state().snapshots.withProjectMeta({{"project./w/app/out", display}});
    fixture.show({recorded, slow, cachedRule, projectRow("/w/app", "node_modules", kGB),
                  projectRow("/w/app", ".venv", 0)});
    // Costs appear only in folder lines, so the project has to be open before the card is built.
    fixture.record(model.toggleProject("/w/app"));
    ui::Node node = card(fixture);
    ui::Query query(node);
    EXPECT_TRUE(query.showsText("Last recorded build: under 1 min"));
    EXPECT_TRUE(query.showsText("Last recorded build: 2 min"));
    EXPECT_TRUE(query.showsText("Next build may take longer \u00B7 no timing recorded"));
    // The footnote's 15 to 60% of 1,000,000,000 bytes is 150 to 600 MB. At the assumed 20 Mbps, or
    // 2.5 MB a second, that takes 60 to 240 seconds.
    EXPECT_TRUE(query.showsText("Download if uncached: 1\u20134 min \u00B7 rough estimate"));
    // A dependency of 0 bytes has no download line.
    auto all = query.texts();
    auto venv = std::find(all.begin(), all.end(), ".venv");
    ASSERT_NE(venv, all.end());
    // The sizes come at offset 2, directly after name and summary; with a cost line between them
    // they would be at 3.
    EXPECT_EQ(*(venv + 2), ScanDashboardModel::format(0) + " / " + ScanDashboardModel::format(0));
}

TEST(ProjectCardsTest, InfoButtonOpensTheSheetOfItsProject) {
    SectionFixture fixture;
    ScanDashboardModel& model = fixture.model;
    fixture.show(
        {projectRow("/home/u/work/app", "node_modules", 2 * kGB, false, true,
                    "Reinstall with npm install."),
         projectRow("/home/u/work/app", "target", kGB, false, true, "Cargo rebuilds it.")});
    {
        ui::Node node = card(fixture);
        EXPECT_TRUE(ui::Query(node).press("\u24D8"));
    }
    // One press has to do three things: raise the flag, store the project's path as the id, and
    // ask once for the disclosure names.
    EXPECT_TRUE(model.state().showingProjectInfo);
    EXPECT_EQ(model.state().projectInfoID, "/home/u/work/app");
    EXPECT_EQ(fixture.disclosureCalls, 1);

    // Set before the sheet is built, since the enlarged sizes of 24 and 14.4 checked below depend
    // on it.
    model.stateForTesting().fontSizePreference = "large";
    ui::Node sheet = ProjectInfoSheet::projectInfoSheet(model, fixture.actions);
    ui::Query query(sheet);
    EXPECT_EQ(
        query.texts(),
        (std::vector<std::string>{
            "app", "/home/u/work/app", "node_modules \u00B7 " + ScanDashboardModel::format(2 * kGB),
            "Reinstall with npm install.", "target \u00B7 " + ScanDashboardModel::format(kGB),
            "Cargo rebuilds it.", "Close"}));
    EXPECT_DOUBLE_EQ(testing::fontSizeOf(query, "app"), 24);
    EXPECT_DOUBLE_EQ(testing::fontSizeOf(query, "/home/u/work/app"), 14.4);
    EXPECT_DOUBLE_EQ(testing::fontSizeOf(query, "Cargo rebuilds it."), 14.4);
    // Long names, paths and summaries wrap inside the sheet, which opens at
    // its minimum width rather than at the width of its longest line.
    for (const char* wraps : {"app", "/home/u/work/app", "Cargo rebuilds it."}) {
        // Names the text in the failure message, as all three pass through the same two checks.
        SCOPED_TRACE(wraps);
        EXPECT_TRUE(query.findText(wraps)->node->modifiers.fixedHeight);
        EXPECT_FALSE(query.findText(wraps)->node->modifiers.fixedWidth);
    }
    EXPECT_EQ(sheet.modifiers.frame.idealWidth, 440);
    // Closing lowers the flag but leaves the id in place, which the attached sheet below makes use
    // of.
    EXPECT_TRUE(query.press("Close"));
    EXPECT_FALSE(model.state().showingProjectInfo);

    // Attached to a page: shown while the flag is true, the id emptied on dismissal.
    ui::Node page = ui::column({});
    // The last argument receives the effects of the sheet's actions; this test has no use for them
    // and drops them.
    ProjectInfoSheet::attach(page, model, fixture.actions, [](ScanDashboardEffects) {});
    ASSERT_TRUE(page.attachments);
    ASSERT_EQ(page.attachments->sheets.size(), 1u);
    auto& attached = page.attachments->sheets.front();
    // The sheet's presented value is tied to the model's flag: it reads false after Close, and
    // setting it raises the flag again.
    EXPECT_FALSE(attached.presented.get());
    attached.presented.set(true);
    EXPECT_TRUE(model.state().showingProjectInfo);
    // The content is built on demand from the id, which is still that of app, because only the
    // dismissal that follows empties it.
    EXPECT_TRUE(ui::Query(attached.content()).showsText("app"));
    attached.onDismiss();
    EXPECT_EQ(model.state().projectInfoID, "");

    // An id without a matching project must still give a sheet that can be closed, with a general
    // title and an empty path.
    model.stateForTesting().projectInfoID = "/home/u/work/gone";
    ui::Node empty = ProjectInfoSheet::projectInfoSheet(model, fixture.actions);
    EXPECT_EQ(ui::Query(empty).texts(), (std::vector<std::string>{"Project", "", "Close"}));
}

}  // namespace
}  // namespace quorvel
