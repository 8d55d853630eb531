/*
 * Draws tool cards from a fixture's model, reads texts, colours and check boxes out of the
 * resulting node tree, and clicks boxes to see what the model then holds. A drawn card shows the
 * model as it was at that moment, so the tests draw a new one after a change before they look
 * again. Clicks travel from the box through the fixture's actions to the model, which is where the
 * selection is checked. The icon lookup is tested on temporary folders, first with a cache of its
 * own and then through the one the process shares. The risk badge the cards show on their rows is
 * checked last.
 */
#include "desktop/main/ToolCards.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "desktop/main/RiskBadge.hpp"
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
using testing::makeRow;
using testing::makeRule;
using testing::SectionFixture;

// Wraps the card at the model's text size, as the font checks below depend on it: the card alone
// would not bring the size preference into the text environment.
ui::Node cardOf(SectionFixture& fixture, const std::string& tool) {
    return testing::atTextSize(ToolCards::card(fixture.model, tool, fixture.actions),
                               fixture.model);
}

// Puts one row of each kind into one card: unselected, not actionable, selected, and graded high.
// The whole text list is compared, so a line that moves, vanishes or appears twice fails as well
// as a wrong word.
TEST(ToolCardsTest, RowLinesShowSizesBadgesAndWhyARowCannotBeSelected) {
    SectionFixture fixture;
    // A tool without app-data products.
    FileScanSnapshot quiet(FileScanRule("tool.quiet", "Homebrew", "Quiet", "", {"~/.q"}, true), {},
                           kGB, true);
    // The order matters below: snapshots are 0 tool.npm, 1 tool.info, 2 quiet and 3 java.maven,
    // while the boxes start with the group's own, so the box of snapshot n is boxes[n + 1].
    fixture.show({makeRow("tool.npm", "Homebrew", 2 * kGB, false),
                  makeRow("tool.info", "Homebrew", 3 * kGB, false, true, false), quiet,
                  FileScanSnapshot(makeRule("java.maven", "Homebrew"), {}, 4 * kGB, false)});
    ui::Node card = cardOf(fixture, "Homebrew");
    ui::Query query(card);
    const std::string two = ScanDashboardModel::format(2 * kGB);
    // An unselected row still shows both amounts, here zero selected of 2 GB. A row that cannot be
    // selected shows its size alone, with the reason in place of "selected / all".
    const std::string zero = ScanDashboardModel::format(0);
    // The empty summary of Quiet keeps its place in the list as an empty text, so that row has as
    // many entries as the others.
    EXPECT_EQ(query.texts(),
              (std::vector<std::string>{
                  "\u2302", "Homebrew", fixture.model.toolSizes("Homebrew"), "selected / all",
                  // Unselected selectable row.
                  "tool.npm name", "SAFE", "tool.npm summary", zero + " / " + two, "selected / all",
                  // Not actionable.
                  "tool.info name", "PROTECTED", "tool.info summary",
                  ScanDashboardModel::format(3 * kGB), "protected",
                  // Selected, no summary.
                  "Quiet", "SAFE", "",
                  ScanDashboardModel::format(kGB) + " / " + ScanDashboardModel::format(kGB),
                  "selected / all",
                  // Graded high.
                  "java.maven name", "! DANGER", "java.maven summary",
                  ScanDashboardModel::format(4 * kGB), "not enabled"}));
    EXPECT_EQ(query.findText("protected")->environment.foreground, Palette::muted);
    // A summary (which can carry a tool's error) wraps rather than being cut.
    EXPECT_TRUE(query.findText("tool.info summary")->node->modifiers.fixedHeight);
    // The size of a protected row is muted together with its reason, so the line reads as not
    // available.
    EXPECT_EQ(query.findText(ScanDashboardModel::format(3 * kGB))->environment.foreground,
              Palette::muted);

    const auto boxes = checkboxes(query);
    // One group box and four row boxes. The check is an assertion that stops the test, because the
    // lines after it index up to boxes[4].
    ASSERT_EQ(boxes.size(), 5u);
    // Of the rows that can be selected, Quiet is and tool.npm is not, which makes the group
    // partial. The two disabled rows do not count against it.
    EXPECT_EQ(boxes[0].tooltip(), "Partially selected in Homebrew");
    EXPECT_TRUE(boxes[1].enabled());
    EXPECT_FALSE(boxes[1].node->on);
    EXPECT_EQ(boxes[1].tooltip(), "tool.npm summary");
    EXPECT_FALSE(boxes[2].enabled());
    EXPECT_EQ(boxes[3].tooltip(), "Protected from cleanup.");
    EXPECT_TRUE(boxes[3].node->on);
    EXPECT_FALSE(boxes[4].enabled());
    EXPECT_EQ(boxes[4].node->modifiers.frame.width, 22);

    // A row's own box selects and unselects it alone, then asks for the walk.
    EXPECT_TRUE(click(boxes[1], true));
    // Box 1 belongs to snapshot 0 and box 3 to snapshot 2, by the shift of one for the group box.
    EXPECT_TRUE(fixture.model.state().snapshots[0].isSelected());
    EXPECT_TRUE(click(boxes[3], false));
    EXPECT_FALSE(fixture.model.state().snapshots[2].isSelected());
    EXPECT_EQ(fixture.disclosureCalls, 2);
    // A disabled box drops the change, even when called.
    boxes[2].node->onToggle(true);
    // Calling the handler directly goes past the enabled check of a click, so this shows that the
    // handler itself refuses. The count stays at 2 because a refused change asks for no walk
    // either.
    EXPECT_FALSE(fixture.model.state().snapshots[1].isSelected());
    EXPECT_EQ(fixture.disclosureCalls, 2);
}

// Takes one group through its cycle: partial, all, none. The drawn state decides what a click
// does, and the value the click passes is not what counts.
TEST(ToolCardsTest, GroupCheckboxTriStateAndClicks) {
    SectionFixture fixture;
    ScanDashboardModel& model = fixture.model;
    fixture.show(
        {makeRow("node.npm", "Node.js", kGB, true), makeRow("node.yarn", "Node.js", kGB, false)});
    // Draws a new card on each call and copies out the hover text and the on state, so the result
    // stays usable after the card is gone.
    auto group = [&] {
        ui::Node card = cardOf(fixture, "Node.js");
        ui::Query query(card);
        auto box = checkboxes(query).front();
        return std::make_pair(box.tooltip(), box.node->on);
    };
    // A partial group is drawn with its box off, just like an empty one; the hover text is what
    // tells the two apart.
    EXPECT_EQ(group(), std::make_pair(std::string("Partially selected in Node.js"), false));
    {
        // Clicking a partly selected tool (the box turns on or off) selects the rest.
        ui::Node card = cardOf(fixture, "Node.js");
        ui::Query query(card);
        // The click passes false, yet node.yarn gets selected, because the group was partial when
        // drawn.
        EXPECT_TRUE(click(checkboxes(query).front(), false));
    }
    EXPECT_TRUE(model.state().snapshots[1].isSelected());
    EXPECT_EQ(group(), std::make_pair(std::string("Deselect all in Node.js"), true));
    {
        ui::Node card = cardOf(fixture, "Node.js");
        ui::Query query(card);
        // The same false now clears both rows, since this card was drawn with the whole group
        // selected.
        EXPECT_TRUE(click(checkboxes(query).front(), false));
    }
    EXPECT_FALSE(model.state().snapshots[0].isSelected());
    EXPECT_FALSE(model.state().snapshots[1].isSelected());
    EXPECT_EQ(group(), std::make_pair(std::string("Select all in Node.js"), false));

    // A caution row asks first.
    fixture.show({makeRow("node.npm", "Node.js", kGB, false),
                  makeRow("node.old", "Node.js", kGB, false, false)});
    {
        ui::Node card = cardOf(fixture, "Node.js");
        ui::Query query(card);
        EXPECT_TRUE(click(checkboxes(query).front(), true));
    }
    // With node.old in the group the request stops at a warning. It lists both ids, so node.npm
    // waits for the answer too although it would need no confirmation alone.
    EXPECT_TRUE(model.showingSelectionWarning());
    EXPECT_EQ(model.state().selectionWarning, (std::vector<std::string>{"node.npm", "node.old"}));
}

// Two ways to a disabled group box: Rust has no row that can be selected, while Docker has one
// that is left out of the group and can be selected only by its own box.
TEST(ToolCardsTest, ToolsWithoutSelectableHeaderRowsHaveADisabledGroupBox) {
    SectionFixture fixture;
    fixture.show({makeRow("rust.info", "Rust", kGB, false, true, false),
                  FileScanSnapshot(makeRule("codex.memories", "Rust"), {}, kGB, false),
                  makeRow("docker.dangling", "Docker", kGB, false)});
    {
        ui::Node card = cardOf(fixture, "Rust");
        auto box = checkboxes(ui::Query(card)).front();
        EXPECT_FALSE(box.enabled());
        EXPECT_FALSE(box.node->on);
        EXPECT_EQ(box.tooltip(), "Protected from cleanup.");
    }
    ui::Node docker = cardOf(fixture, "Docker");
    ui::Query query(docker);
    auto boxes = checkboxes(query);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FALSE(boxes[0].enabled());
    EXPECT_TRUE(click(boxes[1], true));
    // Index 2 counts over the snapshots of both tools: the two Rust rows come first.
    EXPECT_TRUE(fixture.model.state().snapshots[2].isSelected());
}

// Removal lines depend on the tool's products, not on its scan rows: both tools have one row here,
// but Homebrew gets neither a line nor the note.
TEST(ToolCardsTest, AppDataLinesAndTheirNote) {
    SectionFixture fixture;
    fixture.show({makeRow("editors.vscode", "Editors", kGB, false),
                  makeRow("brew.cache", "Homebrew", kGB, false)});
    const std::string note =
        "Separate uninstall-style cleanup of reviewed user data. Never part of Quick Clean.";
    EXPECT_FALSE(ui::Query(cardOf(fixture, "Homebrew")).showsText(note));

    const auto products = LinuxAppDataProduct::forTool("Editors");
    // At least two products are needed for the press below to prove anything: with several equal
    // "Clean…" buttons it must reach the first product and no other.
    ASSERT_GE(products.size(), 2u);
    ui::Node card = cardOf(fixture, "Editors");
    ui::Query query(card);
    auto all = query.texts();
    std::vector<std::string> removals;
    for (const auto& text : all) {
        // A search that may start only at position 0 is a test for the prefix, so this gathers the
        // removal titles and skips the rest of the card.
        if (text.rfind("\u2726  Remove ", 0) == 0) {
            removals.push_back(text);
        }
    }
    // The sizes must agree before the loop indexes both lists side by side.
    ASSERT_EQ(removals.size(), products.size());
    for (std::size_t i = 0; i < products.size(); ++i) {
        EXPECT_EQ(removals[i], ToolCards::appDataTitle(products[i].name));
    }
    EXPECT_EQ(ToolCards::appDataTitle("Codex"), "\u2726  Remove Codex data");
    // This name already ends in "data", so the title takes it unchanged, while "Codex" above gets
    // the word added.
    EXPECT_EQ(ToolCards::appDataTitle("Node.js user data"), "\u2726  Remove Node.js user data");
    EXPECT_EQ(all.back(), note);
    EXPECT_TRUE(query.press("Clean\u2026"));
    EXPECT_EQ(fixture.appDataRemovals, (std::vector<std::string>{products.front().id}));

    // The state is changed directly, without a real scan. The next card must then show the button
    // disabled, so no removal starts while a scan runs.
    fixture.model.stateForTesting().scan.running = true;
    EXPECT_FALSE(ui::Query(cardOf(fixture, "Editors")).findButton("Clean\u2026")->enabled());
}

TEST(ToolCardsTest, GlyphTintAndScaledFonts) {
    EXPECT_EQ(ToolCards::toolGlyph("Codex"), "\u2733");
    EXPECT_EQ(ToolCards::toolGlyph("Linux Desktop"), "\U0001F427");
    // Names are matched with their case: "codex" misses the entry of "Codex" and gets the same
    // diamond as a tool without a glyph of its own.
    EXPECT_EQ(ToolCards::toolGlyph("codex"), "\u25C7");
    EXPECT_EQ(ToolCards::toolGlyph("Custom Folders"), "\u25C7");
    EXPECT_EQ(ToolCards::toolTint("Go"), Palette::accent);
    EXPECT_EQ(ToolCards::toolTint("Android"), Palette::warning);
    EXPECT_EQ(ToolCards::toolTint("Custom Folders"), Palette::white);

    SectionFixture fixture;
    // The largest preference scales text by 1.4. It must be set before the card is drawn, since
    // sizes are fixed in the nodes at that time.
    fixture.model.stateForTesting().fontSizePreference = "extraLarge";
    fixture.show({makeRow("custom.one", "Custom Folders", kGB, false)});
    ui::Node card = cardOf(fixture, "Custom Folders");
    ui::Query query(card);
    // No icon file is found without an asset folder: the glyph tile.
    auto glyph = query.findText("\u25C7");
    ASSERT_TRUE(glyph);
    // 14 points times 1.4 is 19.6, so this glyph still fits its tile and is not reduced. The tile
    // itself stays 26 by 26 at this text size.
    EXPECT_DOUBLE_EQ(glyph->environment.font.size, 19.6);
    EXPECT_EQ(glyph->environment.foreground, Palette::white);
    EXPECT_EQ(glyph->node->modifiers.background, Palette::iconBackground);
    EXPECT_EQ(glyph->node->modifiers.frame.width, 26);
    EXPECT_EQ(glyph->node->modifiers.frame.height, 26);
    // The title is 16 points and the caption 12, giving 22.4 and 16.8 at the scale of 1.4.
    EXPECT_DOUBLE_EQ(testing::fontSizeOf(query, "Custom Folders"), 22.4);
    EXPECT_DOUBLE_EQ(testing::fontSizeOf(query, "selected / all"), 16.8);
}

TEST(ToolCardsTest, IconFilesComeFromTheAssetFolderAndDevelopmentFallbacksOnly) {
    using Bases = std::vector<std::string>;
    // A folder set in the environment replaces the fallbacks rather than joining them, even in a
    // development build.
    EXPECT_EQ(ToolCards::iconBaseFolders({{"QUORVEL_ASSET_DIR", "/opt/q/assets"}}, "/w", true),
              (Bases{"/opt/q/assets"}));
    EXPECT_EQ(ToolCards::iconBaseFolders({{"QUORVEL_ASSET_DIR", ""}}, "/w", true), (Bases{""}));
    EXPECT_EQ(ToolCards::iconBaseFolders({}, "/w", true), (Bases{"/w/Assets", "/w/../Assets"}));
    // An installed program never looks in the folder it was started in.
    EXPECT_EQ(ToolCards::iconBaseFolders({}, "/w", false), (Bases{}));

    testing::TempHome home;
    const std::string first = home.path("first"), second = home.path("second");
    privatefiles::ensurePrivateFolder(first + "/tool-icons");
    privatefiles::ensurePrivateFolder(second + "/tool-icons");
    // nodejs.png lies in both folders, so the first lookup shows that the order of the bases
    // decides. The other icon is only in the second, which shows that the search goes on after a
    // miss.
    privatefiles::writeAtomically(first + "/tool-icons/nodejs.png", "png");
    privatefiles::writeAtomically(second + "/tool-icons/nodejs.png", "png");
    privatefiles::writeAtomically(second + "/tool-icons/freebuff---codebuff.png", "png");

    std::map<std::string, std::string> cache;
    EXPECT_EQ(ToolCards::resolveToolIcon("Node.js", {first, second}, cache),
              first + "/tool-icons/nodejs.png");
    // The file name is lower case with a dash for each space and slash, so " / " becomes three
    // dashes. The dot of "Node.js" is dropped instead.
    EXPECT_EQ(ToolCards::resolveToolIcon("Freebuff / Codebuff", {first, second}, cache),
              second + "/tool-icons/freebuff---codebuff.png");
    EXPECT_EQ(ToolCards::resolveToolIcon("Rust", {first, second}, cache), std::nullopt);
    EXPECT_EQ(cache.at("Rust"), "");
    // The first answer holds for the process, misses included.
    privatefiles::writeAtomically(first + "/tool-icons/rust.png", "png");
    // The file now exists in a folder being searched, but the recorded miss answers first. In the
    // same way the hit below is returned with no folders at all.
    EXPECT_EQ(ToolCards::resolveToolIcon("Rust", {first}, cache), std::nullopt);
    EXPECT_EQ(ToolCards::resolveToolIcon("Node.js", {}, cache), first + "/tool-icons/nodejs.png");

    // A found file is drawn as an image of 22 x 22 with 2 around it.
    privatefiles::writeAtomically(first + "/tool-icons/icon-test-tool.png", "png");
    // toolIcon uses the cache shared by the process, so the tool's name must be one that nothing
    // else looks up, and its file must exist before this first call.
    const Environment assets{{"QUORVEL_ASSET_DIR", first}};
    ui::Node icon = ToolCards::toolIcon("Icon Test Tool", assets, 1);
    EXPECT_EQ(icon.kind, ui::Kind::image);
    EXPECT_EQ(icon.imagePath, first + "/tool-icons/icon-test-tool.png");
    EXPECT_EQ(icon.modifiers.frame.width, 22);
    EXPECT_EQ(icon.modifiers.frame.height, 22);
    EXPECT_EQ(icon.modifiers.margin, ui::Edges::all(2));
    // What shows when the file cannot be drawn: the glyph tile.
    ASSERT_EQ(icon.children.size(), 1u);
    EXPECT_EQ(icon.children[0].kind, ui::Kind::text);
    EXPECT_EQ(icon.children[0].text, ToolCards::toolGlyph("Icon Test Tool"));
    EXPECT_EQ(icon.children[0].modifiers.background, Palette::iconBackground);
    EXPECT_EQ(ToolCards::toolIcon("Icon Test Tool Without File", assets, 1).kind, ui::Kind::text);
}

// Takes each risk grade through the badge and checks its text and colours. Danger and high look
// the same, and only caution and the two highest grades carry a sign before the word.
TEST(RiskBadgeTest, GradesTextsAndColours) {
    struct Case {
        CleanupRisk risk;
        std::string text;
        ui::Colour foreground, background;
    };
    const std::vector<Case> cases = {
        {CleanupRisk::safe, "SAFE", Palette::accent, {0.17, 0.28, 0.21, 1}},
        {CleanupRisk::caution, "\u26A0 WARNING", Palette::warning, {0.29, 0.25, 0.16, 1}},
        {CleanupRisk::danger, "! DANGER", Palette::danger, {0.30, 0.19, 0.20, 1}},
        {CleanupRisk::high, "! DANGER", Palette::danger, {0.30, 0.19, 0.20, 1}},
        {CleanupRisk::protected_, "PROTECTED", Palette::muted, Palette::iconBackground},
    };
    for (const Case& c : cases) {
        ui::Node badge = RiskBadge::forRisk(c.risk).textScale(1.4);
        ui::Query query(badge);
        auto found = query.findText(c.text);
        ASSERT_TRUE(found) << c.text;
        // 12 points at the scale of 1.4.
        EXPECT_DOUBLE_EQ(found->environment.font.size, 16.8);
        EXPECT_EQ(found->environment.foreground, c.foreground);
        EXPECT_EQ(found->node->modifiers.background, c.background);
        EXPECT_EQ(found->node->modifiers.padding, ui::Edges::symmetric(5, 2));
        EXPECT_EQ(found->node->modifiers.cornerRadius, 6);
    }
}

}  // namespace
}  // namespace quorvel
