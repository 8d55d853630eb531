/*
 * Builds dashboard pages, headers and footers from a fixture's model and inspects the node tree
 * through ui::Query, without opening a window. State is set through stateForTesting, a tree is
 * built, and its texts, buttons and modifiers are checked. A tree reflects the model at the time
 * it was built, so each change is followed by a new one. Some tests press buttons and read what
 * the fixture recorded. Others flatten the tree, hidden nodes included, to show that the layout
 * holds still.
 */
#include "desktop/main/ScanDashboardPage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/main/ScanDashboardFooter.hpp"
#include "desktop/main/ScanDashboardHeader.hpp"
#include "desktop/main/ScanDashboardSectionsTesting.hpp"
#include "desktop/ui/Palette.hpp"

namespace quorvel {
namespace {

using testing::kGB;
using testing::makeRow;
using testing::SectionFixture;

// Shown only when there are no rows and no scan is under way; the first test checks it against
// each stage of a scan.
constexpr const char* kEmpty =
    "No matching data found. Use a supported developer tool, then rescan.";

// Gives the visible texts in reading order, which is what makes positions in the list usable as an
// order on the page.
std::vector<std::string> texts(const ui::Node& node) {
    return ui::Query(node).texts();
}

// The position of content in the page's texts, or -1.
long positionOf(const std::vector<std::string>& all, const std::string& content) {
    // Takes the first match, so a text that occurs twice is judged by its upper place.
    auto found = std::find(all.begin(), all.end(), content);
    return found == all.end() ? -1 : found - all.begin();
}

// Walks one model through three stages without any rows: idle, the tool scan running, then the
// project scan running as well. Each stage shows its own placeholder and none of the others.
TEST(ScanDashboardPageTest, EmptyStatesFollowTheScanAndTheProjectBatch) {
    SectionFixture fixture;
    ScanDashboardModel& model = fixture.model;
    {
        ui::Node page = ScanDashboardPage::page(model, fixture.actions);
        ui::Query query(page);
        EXPECT_TRUE(query.showsText(kEmpty));
        EXPECT_FALSE(query.showsText("Scanning caches\u2026"));
        // Under the header.
        auto all = query.texts();
        EXPECT_LT(positionOf(all, "SELECTED TO CLEAN"), positionOf(all, kEmpty));
    }
    // Only the tool scan is running, so the placeholder cards stand in for tools. The project card
    // stays away, having neither a running project scan nor groups.
    model.stateForTesting().scan.running = true;
    {
        ui::Node page = ScanDashboardPage::page(model, fixture.actions);
        ui::Query query(page);
        EXPECT_FALSE(query.showsText(kEmpty));
        EXPECT_TRUE(query.showsText("Scanning caches\u2026"));
        EXPECT_TRUE(query.showsText("Scanning packages\u2026"));
        EXPECT_FALSE(query.showsText("Project Artifacts"));
    }
    // scan.running is still true here. The project batch alone ends the tool placeholders and
    // brings up the project card.
    model.stateForTesting().scan.projectsRunning = true;
    {
        ui::Node page = ScanDashboardPage::page(model, fixture.actions);
        ui::Query query(page);
        EXPECT_FALSE(query.showsText(kEmpty));
        EXPECT_FALSE(query.showsText("Scanning caches\u2026"));
        EXPECT_TRUE(query.showsText("Project Artifacts"));
        EXPECT_TRUE(query.showsText("Scanning projects\u2026"));
    }
}

// The custom row is given first and the project row is the largest, yet both must come after the
// ordinary tools, whichever way the tools themselves are ordered.
TEST(ScanDashboardPageTest, ToolCardsFollowToolOrderWithProjectsThenCustomFoldersLast) {
    SectionFixture fixture;
    ScanDashboardModel& model = fixture.model;
    const ProjectArtifact app("/w/app/target", "/w/app", "/w/app");
    fixture.show({
        makeRow("custom.one", "Custom Folders", 5, false),
        FileScanSnapshot(FileScanRule("project./w/app/target", "Project Artifacts", "target",
                                      "Cargo rebuilds it.", {app.path}, false, true, app),
                         {app.path}, 3 * kGB, false),
        makeRow("python.pip", "Python", 2 * kGB, true),
        makeRow("node.npm", "Node.js", 1 * kGB, true),
    });
    // Positions are those of the first match, so a tool name shown among the storage leaders would
    // be found before the tool's card.
    model.stateForTesting().showHallOfShame = false;
    ui::Node page = ScanDashboardPage::page(model, fixture.actions);
    auto all = texts(page);
    const long python = positionOf(all, "Python");
    const long node = positionOf(all, "Node.js");
    const long projects = positionOf(all, "Project Artifacts");
    const long custom = positionOf(all, "Custom Folders");
    // A missing text has position -1, which would pass as "before" the next one. Once the first is
    // known to be present, each later one has to be present too in order to be greater.
    ASSERT_GE(python, 0);
    EXPECT_LT(python, node);
    EXPECT_LT(node, projects);
    EXPECT_LT(projects, custom);

    // Only project and custom rows: no ordinary card, projects before custom.
    fixture.show({makeRow("custom.one", "Custom Folders", 5, false),
                  FileScanSnapshot(FileScanRule("project./w/app/target", "Project Artifacts",
                                                "target", "hint", {app.path}, false, true, app),
                                   {app.path}, 3, false)});
    ui::Node only = ScanDashboardPage::sections(model, fixture.actions);
    auto onlyTexts = texts(only);
    // Exactly one: the custom folders must not be drawn among the tool cards and then again at the
    // end.
    EXPECT_EQ(std::count(onlyTexts.begin(), onlyTexts.end(), "Custom Folders"), 1);
    EXPECT_LT(positionOf(onlyTexts, "Project Artifacts"), positionOf(onlyTexts, "Custom Folders"));
    EXPECT_EQ(positionOf(onlyTexts, "Python"), -1);
}

// The row stays the same throughout, so the setting alone decides whether the title appears.
TEST(ScanDashboardPageTest, HallOfShameSettingHidesTheLeadersEvenWithRows) {
    SectionFixture fixture;
    fixture.show({makeRow("node.npm", "Node.js", kGB, true)});
    const std::string title = "\U0001F3C6  STORAGE HALL OF SHAME";
    EXPECT_TRUE(
        ui::Query(ScanDashboardPage::sections(fixture.model, fixture.actions)).showsText(title));
    fixture.model.stateForTesting().showHallOfShame = false;
    EXPECT_FALSE(
        ui::Query(ScanDashboardPage::sections(fixture.model, fixture.actions)).showsText(title));
}

// All the banner conditions are set together, because their order can be seen only when they share
// a page.
TEST(ScanDashboardPageTest, BannersShowUnderTheirConditionsInOrder) {
    SectionFixture fixture;
    ScanDashboardModel& model = fixture.model;
    fixture.show({makeRow("node.npm", "Node.js", kGB, false)});
    model.stateForTesting().panelNeedsNewSession = true;
    model.stateForTesting().panelUpdateNeedsNewSession = true;
    model.stateForTesting().availableUpdateVersion = "2.4.0";
    model.stateForTesting().cleanupMessage = "Nothing left to clean.";
    ui::Node sections = ScanDashboardPage::sections(model, fixture.actions);
    ui::Query query(sections);
    auto all = query.texts();
    const long panel = positionOf(
        all,
        "GNOME needs a new session to load the installed Quorvel top-bar panel. Sign out and back "
        "in or restart Ubuntu. The app and temporary panel indicator work in this session; no "
        "commands are needed.");
    const long update = positionOf(
        all,
        "A newer Quorvel top-bar panel is installed, but GNOME is still running its previous "
        "code. Sign out and back in to load the update. Quorvel remains usable in this session.");
    const long message = positionOf(all, "Nothing left to clean.");
    // Guards the two comparisons below, as a banner that is missing would have position -1 and
    // count as first.
    ASSERT_GE(panel, 0);
    EXPECT_LT(panel, update);
    EXPECT_LT(update, message);
    // The update row needs its address.
    EXPECT_FALSE(query.findButton("Update\u2026"));

    // The version has been set from the start; adding the address is the only change before the
    // update row and its button appear.
    model.stateForTesting().availableUpdateURL = Url::parse("https://example.invalid/notes");
    ASSERT_TRUE(model.state().availableUpdateURL);
    ui::Node again = ScanDashboardPage::sections(model, fixture.actions);
    ui::Query updated(again);
    EXPECT_TRUE(updated.showsText("Quorvel 2.4.0 is available for Linux."));
    EXPECT_TRUE(updated.press("Update\u2026"));
    EXPECT_EQ(fixture.updateRequests, 1);
    EXPECT_DOUBLE_EQ(testing::fontSizeOf(updated, "Nothing left to clean."), 14);
    // "large" scales by 1.2, so the banner's 14 becomes 14 * 1.2 = 16.8. atTextSize applies the
    // scale here because sections alone does not set one.
    model.stateForTesting().fontSizePreference = "large";
    ui::Node larger =
        testing::atTextSize(ScanDashboardPage::sections(model, fixture.actions), model);
    EXPECT_DOUBLE_EQ(testing::fontSizeOf(ui::Query(larger), "Nothing left to clean."), 16.8);
}

// A table of header states in which each case changes as little as possible from "selected", the
// only case with a usable clean button.
TEST(ScanDashboardHeaderTest, HeaderVariants) {
    const std::string zero = ScanDashboardModel::format(0);
    struct Case {
        const char* name;
        // The first four are conditions of the model; rows says whether anything is shown at all,
        // and selected whether node.npm is ticked.
        bool scanning, cleaning, estimating, stale, rows, selected;
        std::string primary, onDisk, cleanLabel;
        bool cleanEnabled, rescanEnabled;
        std::string rescanTooltip;
        bool unselect;
        // Defaults to true so that only the case about the time before launch has to name it.
        bool launched = true;
    };
    // Only node.npm can be selected, so the headline is 2 GB or zero, while the disk figure is 2 +
    // 1 = 3 GB in both.
    const std::string two = ScanDashboardModel::format(2 * kGB);
    const std::string three = ScanDashboardModel::format(3 * kGB);
    // Cleaning needs a selection and a launched model whose rows are not stale, with no scan,
    // cleanup or estimate running. The label says "Estimating" only if neither a scan nor stale
    // rows already hold the button back. Rescan is held back by a scan or a cleanup, but its
    // tooltip changes only for the scan.
    const std::vector<Case> cases = {
        {"nothing selected", false, false, false, false, true, false, zero,
         "of " + three + " on disk", "\U0001F5D1  Clean " + zero, false, true,
         "Scan all tools again", false},
        {"selected", false, false, false, false, true, true, two, "of " + three + " on disk",
         "\U0001F5D1  Clean " + two, true, true, "Scan all tools again", true},
        {"cleaning", false, true, false, false, true, true, two, "of " + three + " on disk",
         "Cleaning\u2026", false, false, "Scan all tools again", true},
        {"scanning", true, false, false, false, true, true, two, "of " + three + " on disk",
         "\U0001F5D1  Clean " + two, false, false, "Scan in progress", true},
        {"scanning without rows", true, false, false, false, false, false, "Scanning\u2026",
         "Scanning developer storage\u2026", "\U0001F5D1  Clean " + zero, false, false,
         "Scan in progress", false},
        // The figure shown is an old one until the estimate answers.
        {"estimating", false, false, true, false, true, true, two, "of " + three + " on disk",
         "Estimating\u2026", false, true, "Scan all tools again", true},
        {"estimating while scanning", true, false, true, false, true, true, two,
         "of " + three + " on disk", "\U0001F5D1  Clean " + two, false, false, "Scan in progress",
         true},
        {"estimating over stale rows", false, false, true, true, true, true, two,
         "of " + three + " on disk", "\U0001F5D1  Clean " + two, false, true,
         "Scan all tools again", true},
        {"stale", false, false, false, true, true, true, two, "of " + three + " on disk",
         "\U0001F5D1  Clean " + two, false, true, "Scan all tools again", true},
        {"before the launch has answered", false, false, false, false, true, true, two,
         "of " + three + " on disk", "\U0001F5D1  Clean " + two, false, true,
         "Scan all tools again", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SectionFixture fixture;
        ScanDashboardModel& model = fixture.model;
        if (c.rows) {
            fixture.show({makeRow("node.npm", "Node.js", 2 * kGB, c.selected),
                          makeRow("python.pip", "Python", kGB, false)});
        }
        model.stateForTesting().scan.running = c.scanning;
        // A cleanup is a phase of the model, kept apart from the state flags set around it, so it
        // has its own way in.
        if (c.cleaning) {
            model.cleanupPhaseForTesting() = cleanup_phase::Running{};
        }
        model.stateForTesting().estimate.running = c.estimating;
        model.stateForTesting().scan.stale = c.stale;
        model.stateForTesting().scan.launched = c.launched;
        ui::Node header = ScanDashboardHeader::dashboardHeader(model, fixture.actions);
        ui::Query query(header);
        EXPECT_TRUE(query.showsText(c.primary));
        EXPECT_TRUE(query.showsText(c.onDisk));
        auto clean = query.findButton(c.cleanLabel);
        // Asserted because the checks below go through the result; a wrong label would otherwise
        // mean reading an empty one.
        ASSERT_TRUE(clean);
        EXPECT_EQ(clean->enabled(), c.cleanEnabled);
        EXPECT_EQ(clean->tooltip(), "Clean the selected items");
        // One width floor for every title, so the toolbar beside it stays put.
        EXPECT_EQ(clean->node->modifiers.frame.minWidth, 180);
        // The icon and the title are one button text with a line break between them, so a search
        // has to include both.
        auto rescan = query.findButton("\u21BB\nRescan");
        ASSERT_TRUE(rescan);
        EXPECT_EQ(rescan->enabled(), c.rescanEnabled);
        EXPECT_EQ(rescan->tooltip(), c.rescanTooltip);
        // The button follows the selection alone: it stays while a scan, a cleanup or an estimate
        // is running.
        EXPECT_EQ(query.findButton("Unselect All").has_value(), c.unselect);
        // History and settings stay open in every state, since neither touches the rows being
        // scanned or cleaned.
        EXPECT_TRUE(query.findButton("\u25F7\nHistory")->enabled());
        EXPECT_TRUE(query.findButton("\u2699\nSettings")->enabled());
    }
}

// One pass presses each button and checks the effect it has: a window asked for, a clean or scan
// counted, or the model changed.
TEST(ScanDashboardHeaderTest, ButtonsActAndOnlyALocalModelEnablesClean) {
    SectionFixture fixture;
    ScanDashboardModel& model = fixture.model;
    fixture.show({makeRow("node.npm", "Node.js", 2 * kGB, true)});
    {
        ui::Node header = ScanDashboardHeader::dashboardHeader(model, fixture.actions);
        ui::Query query(header);
        EXPECT_EQ(query.findButton("Unselect All")->tooltip(), "Clear all selected categories");
        EXPECT_TRUE(query.press("\u25F7\nHistory"));
        EXPECT_TRUE(query.press("\u2699\nSettings"));
        EXPECT_TRUE(query.press("\U0001F5D1  Clean " + ScanDashboardModel::format(2 * kGB)));
        // Pressed last, because it clears the selection on which the clean button above depends.
        EXPECT_TRUE(query.press("Unselect All"));
    }
    EXPECT_EQ(fixture.openedWindows, (std::vector<std::string>{"history", "settings"}));
    EXPECT_EQ(fixture.cleans, 1);
    // Unselect All really goes through the model, unlike the clean press, which the fixture only
    // counts.
    EXPECT_FALSE(model.state().snapshots[0].isSelected());
    EXPECT_EQ(fixture.disclosureCalls, 1);
    {
        // Built again, since the earlier header still shows the selection that has just been
        // cleared.
        ui::Node header = ScanDashboardHeader::dashboardHeader(model, fixture.actions);
        EXPECT_TRUE(ui::Query(header).press("\u21BB\nRescan"));
        EXPECT_EQ(fixture.scans.size(), 1u);
    }

    // A selected local model of 0 accounted bytes still enables the clean button.
    SectionFixture models;
    models.show({makeRow("model.ollama.llama", "Ollama", 0, true)});
    // The same rule is asked for directly and then through the button, so the two cannot drift
    // apart.
    EXPECT_TRUE(ScanDashboardHeader::cleanEnabled(models.model));
    ui::Node header = ScanDashboardHeader::dashboardHeader(models.model, models.actions);
    EXPECT_TRUE(ui::Query(header)
                    .findButton("\U0001F5D1  Clean " + ScanDashboardModel::format(0))
                    ->enabled());
}

// Several states are combined in one header: a scan over older results, a selection that needs
// review, and the largest text size.
TEST(ScanDashboardHeaderTest, RefreshingBannerReviewNoteAndScaledFonts) {
    SectionFixture fixture;
    ScanDashboardModel& model = fixture.model;
    fixture.show({makeRow("node.npm", "Node.js", 2 * kGB, true)});
    model.stateForTesting().scan.running = true;
    // The last scan is set to the fixture's own clock, so its age is zero and the banner reads
    // "just now" whatever the real time is.
    model.stateForTesting().displayedScanAt = fixture.clock;
    model.stateForTesting().unavailableSelectedBytes = kGB;
    model.stateForTesting().fontSizePreference = "extraLarge";
    ui::Node header =
        testing::atTextSize(ScanDashboardHeader::dashboardHeader(model, fixture.actions), model);
    ui::Query query(header);
    auto banner = query.findText("Last scan just now \u00B7 refreshing\u2026");
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->environment.foreground, Palette::warning);
    const std::string note = ScanDashboardModel::format(kGB) +
                             " needs review. You can close or skip running apps; changed or "
                             "protected files stay untouched.";
    EXPECT_TRUE(query.showsText(note));
    // "extraLarge" scales by 1.4: the headline's 34 becomes 47.6, and the toolbar button's 11
    // becomes 15.4.
    EXPECT_DOUBLE_EQ(testing::fontSizeOf(query, ScanDashboardModel::format(2 * kGB)), 47.6);
    EXPECT_DOUBLE_EQ(query.findButton("\u21BB\nRescan")->environment.font.size, 15.4);

    // The bytes needing review are still set, but a running estimate may change them, so the note
    // is withheld. The banner goes because the scan has ended.
    model.stateForTesting().estimate.running = true;
    model.stateForTesting().scan.running = false;
    ui::Node later = ScanDashboardHeader::dashboardHeader(model, fixture.actions);
    ui::Query idle(later);
    EXPECT_FALSE(idle.showsText(note));
    EXPECT_FALSE(idle.showsText("Last scan just now \u00B7 refreshing\u2026"));
}

// Every node of the header, its hidden lines included, as kinds in reading order.
void shapeOf(const ui::Node& node, std::vector<ui::Kind>& out) {
    // Parent before children, so two headers compare equal only if they have the same kinds of
    // node in the same order.
    out.push_back(node.kind);
    for (const auto& child : node.children) {
        shapeOf(child, out);
    }
}

// A click that selects or unselects never moves the page under the pointer:
// the header keeps the same lines (the hidden ones keep their room), and the
// headline is never shortened.
TEST(ScanDashboardHeaderTest, TheLinesThatFollowTheSelectionKeepTheirRoom) {
    SectionFixture fixture;
    ScanDashboardModel& model = fixture.model;
    fixture.show({makeRow("node.npm", "Node.js", 2 * kGB, false)});
    // Builds a new header on each call, so comparing two results compares the model's state at two
    // moments.
    auto shape = [&] {
        std::vector<ui::Kind> kinds;
        shapeOf(ScanDashboardHeader::dashboardHeader(model, fixture.actions), kinds);
        return kinds;
    };
    const std::vector<ui::Kind> unselected = shape();
    {
        ui::Node header = ScanDashboardHeader::dashboardHeader(model, fixture.actions);
        // Not found by the query, although its place is already taken: the shape must be the same
        // once the button shows.
        EXPECT_FALSE(ui::Query(header).findButton("Unselect All"));
    }

    fixture.record(model.applySelection({"node.npm"}, true));
    // The amount to review is set by hand, which brings up the note together with the button. Two
    // lines appear at once and the shape may still not change.
    model.stateForTesting().unavailableSelectedBytes = kGB;
    EXPECT_EQ(shape(), unselected);
    ui::Node header = ScanDashboardHeader::dashboardHeader(model, fixture.actions);
    ui::Query query(header);
    EXPECT_TRUE(query.findButton("Unselect All"));
    EXPECT_TRUE(query.showsText(ScanDashboardModel::format(kGB) +
                                " needs review. You can close "
                                "or skip running apps; changed or protected files stay "
                                "untouched."));
    // The fixed width is what keeps the headline from being shortened when the row gets tight.
    EXPECT_TRUE(query.findText(ScanDashboardModel::format(2 * kGB))->node->modifiers.fixedWidth);
    model.stateForTesting().estimate.running =
        true;  // the note waits for the estimate, in its place
    EXPECT_EQ(shape(), unselected);
}

// The same nodes, each with the same frame, idle and while a cleanup runs:
// the clean button keeps its size and the toolbar above it stays put.
void framesOf(const ui::Node& node, std::vector<std::pair<ui::Kind, ui::Frame>>& out) {
    // Kind and frame are kept together, so a node that is replaced by another kind of the same
    // size still counts as a difference.
    out.emplace_back(node.kind, node.modifiers.frame);
    for (const auto& child : node.children) {
        framesOf(child, out);
    }
}

// The clean button stays in its place under another title while the count appears below it, so the
// frames are compared with those taken before the cleanup.
TEST(ScanDashboardHeaderTest, ACleanupCountsUnderTheButtonWithoutMovingTheHeader) {
    SectionFixture fixture;
    ScanDashboardModel& model = fixture.model;
    fixture.show({makeRow("node.npm", "Node.js", 2 * kGB, true)});
    auto frames = [&] {
        std::vector<std::pair<ui::Kind, ui::Frame>> out;
        framesOf(ScanDashboardHeader::dashboardHeader(model, fixture.actions), out);
        return out;
    };
    const auto idle = frames();
    struct Case {
        const char* name;
        cleanup_phase::Running running;
        // The digits are grouped by thousands, so 6006 has to read "6,006".
        const char* count;  // "" for none shown
    };
    // A total of 0 means nothing has been counted yet, and no count is shown for it; a finished
    // run still shows its full count.
    for (const Case& c :
         {Case{"not counted yet", {0, 0}, ""}, Case{"counting", {53, 6006}, "53 of 6,006"},
          Case{"done", {6006, 6006}, "6,006 of 6,006"}}) {
        SCOPED_TRACE(c.name);
        model.cleanupPhaseForTesting() = c.running;
        // Checked for each phase, so neither the first appearance of the count nor its growth may
        // change a frame.
        EXPECT_EQ(frames(), idle);
        ui::Node header = ScanDashboardHeader::dashboardHeader(model, fixture.actions);
        ui::Query query(header);
        ASSERT_TRUE(query.findButton("Cleaning\u2026"));
        EXPECT_FALSE(query.findButton("Cleaning\u2026")->enabled());
        // Compares the first character with the terminating zero, which is a test for the empty
        // string.
        if (*c.count != 0) {
            EXPECT_TRUE(query.showsText(c.count));
        } else {
            EXPECT_FALSE(query.showsText("0 of 0"));
        }
    }
    // Back to idle, the count must be gone, and no "0 of 0" may be left in its place.
    model.cleanupPhaseForTesting() = cleanup_phase::Idle{};
    EXPECT_FALSE(ui::Query(ScanDashboardHeader::dashboardHeader(model, fixture.actions))
                     .showsText("0 of 0"));
}

// The header's review notes as drawn, hidden or not: each one's text, and
// whether it takes every line it needs.
struct DrawnNote {
    // Equality is generated from all three fields, so whole lists of notes can be compared in one
    // check.
    std::string text;
    bool wraps = false;
    bool hidden = false;
    bool operator==(const DrawnNote&) const = default;
};

void drawnNotes(const ui::Node& node, std::vector<DrawnNote>& out) {
    // Notes are recognised by the phrase they share, since the amount in front of it differs from
    // one to the next.
    if (node.kind == ui::Kind::text && node.text.find(" needs review. ") != std::string::npos) {
        // A note wraps in full only if three things hold together: its height is fixed to its
        // content, it has no line limit, and it needs no tooltip to carry text that was cut.
        out.push_back(DrawnNote{
            node.text,
            node.modifiers.fixedHeight && !node.changes.lineLimit && node.modifiers.tooltip.empty(),
            node.modifiers.hidden});
    }
    for (const auto& child : node.children) {
        drawnNotes(child, out);
    }
}

// The note is never shortened, and while the page has rows its room is held
// by the widest notes whether it shows or not, through a selection and the
// estimate that follows it; before any row there is nothing to hold.
TEST(ScanDashboardHeaderTest, TheReviewNoteWrapsWholeInTheRoomOfTheWidestNote) {
    SectionFixture fixture;
    ScanDashboardModel& model = fixture.model;
    // Takes hidden notes too, which a query for visible text would pass over.
    auto notes = [&] {
        std::vector<DrawnNote> out;
        drawnNotes(ScanDashboardHeader::dashboardHeader(model, fixture.actions), out);
        return out;
    };
    auto noteOf = [](const std::string& bytes) {
        return bytes +
               " needs review. You can close or skip running apps; changed or protected files "
               "stay untouched.";
    };
    EXPECT_EQ(notes(), std::vector<DrawnNote>{});

    fixture.show({makeRow("python.pip", "Python", 2 * kGB, false)});
    // Two hidden notes with wide amounts are always drawn alongside the real one, so the space is
    // that of the widest text and not of the present amount.
    const std::vector<DrawnNote> room = {
        {noteOf("999.9\u00A0MB"), true, true},
        {noteOf("999 bytes"), true, true},
    };
    // The real note is drawn after the two that hold the room, so it goes at the end of the
    // expected list.
    auto held = [&](const DrawnNote& shown) {
        std::vector<DrawnNote> all = room;
        all.push_back(shown);
        return all;
    };
    EXPECT_EQ(notes(), held({noteOf("0 bytes"), true, true}));

    // The selection raises the estimate's revision, which is why the figures below must take
    // theirs from the model afterwards.
    fixture.record(model.applySelection({"python.pip"}, true));
    model.stateForTesting().estimate.running = true;  // the one the selection asks for
    EXPECT_EQ(notes(), held({noteOf("0 bytes"), true, true}));
    // The estimate is answered by hand. It carries the current revision so that it counts as the
    // answer to the present selection, and the assertion makes sure it was accepted.
    ScanDashboardModel::CleaningEstimate figures;
    figures.revision = model.state().estimate.revision;
    figures.unavailableSelectedBytes = 84'700'000;
    ASSERT_TRUE(model.applyCleaningEstimates(figures));
    // 84,700,000 bytes read as 84.7 MB in decimal units. The note is visible without the running
    // flag being cleared here, so applying the figures has ended the estimate.
    EXPECT_EQ(notes(), held({noteOf("84.7\u00A0MB"), true, false}));
    // A second estimate hides the note again but leaves its text in place, so nothing moves while
    // the new answer is awaited.
    model.stateForTesting().estimate.running = true;
    EXPECT_EQ(notes(), held({noteOf("84.7\u00A0MB"), true, true}));
}

// The footer is built up one fact at a time: the saved total alone, the scan's progress, the free
// space, and finally the last clean.
TEST(ScanDashboardFooterTest, TotalsFreeSpaceAndLastClean) {
    SectionFixture fixture;
    ScanDashboardModel& model = fixture.model;
    model.stateForTesting().totalSavedBytes = 5 * kGB;
    {
        ui::Node footer = ScanDashboardFooter::dashboardFooter(model, fixture.actions);
        EXPECT_EQ(texts(footer),
                  (std::vector<std::string>{
                      "\u2197", "Total saved: " + ScanDashboardModel::format(5 * kGB)}));
    }
    // With both flags set the project text wins, as it does on the page; clearing the project flag
    // brings back the general one.
    model.stateForTesting().scan.running = true;
    model.stateForTesting().scan.projectsRunning = true;
    EXPECT_EQ(texts(ScanDashboardFooter::dashboardFooter(model, fixture.actions)).back(),
              "Scanning projects\u2026");
    model.stateForTesting().scan.projectsRunning = false;
    EXPECT_EQ(texts(ScanDashboardFooter::dashboardFooter(model, fixture.actions)).back(),
              "Scanning\u2026");

    // The free space is now known and no scan is running, so the figure takes the place of the
    // progress text, with a dot to separate it from the total.
    model.stateForTesting().freeDiskBytes = 40 * kGB;
    model.stateForTesting().scan.running = false;
    EXPECT_EQ(texts(ScanDashboardFooter::dashboardFooter(model, fixture.actions)),
              (std::vector<std::string>{
                  "\u2197", "Total saved: " + ScanDashboardModel::format(5 * kGB), "\u00B7",
                  ScanDashboardModel::format(40 * kGB) + " free on disk"}));
    // A record without items has nothing to add up, which still gives a valid last clean. A
    // permanent one is worded "freed", one to the trash "moved".
    CleanupRecord record;
    record.mode = CleanupMode::permanent;
    model.stateForTesting().lastCleanRecord = CleanupRecordSummary::of(record);
    const std::string none = ScanDashboardModel::format(record.processedBytes());
    {
        ui::Node footer = ScanDashboardFooter::dashboardFooter(model, fixture.actions);
        ui::Query query(footer);
        // Beside the last clean the two figures keep their row where it
        // fits and stand above each other where it does not: the widgets
        // show one of the two, a query sees both.
        const std::string saved = "Total saved: " + ScanDashboardModel::format(5 * kGB);
        const std::string freeSpace = ScanDashboardModel::format(40 * kGB) + " free on disk";
        // The two figures appear twice because both arrangements are in the tree. Only the one in
        // a row has the dot between them.
        EXPECT_EQ(query.texts(),
                  (std::vector<std::string>{"\u2197", saved, "\u00B7", freeSpace, saved, freeSpace,
                                            "Last clean freed " + none, "View deletion record"}));
        auto choices =
            query.findAll([](const ui::Node& node) { return node.kind == ui::Kind::fitting; });
        // Exactly one node chooses between arrangements, and its row comes before its column, so
        // the wider form is the first candidate.
        ASSERT_EQ(choices.size(), 1u);
        const std::vector<ui::Node>& both = choices[0].node->children;
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(both[0].kind, ui::Kind::row);
        EXPECT_EQ(both[1].kind, ui::Kind::column);
        EXPECT_EQ(query.findButton("View deletion record")->tooltip(), "Open cleaning history");
        EXPECT_TRUE(query.press("View deletion record"));
        EXPECT_EQ(fixture.openedWindows, (std::vector<std::string>{"history"}));
    }
    // What the run moved, though part of it was put back since.
    record.mode = CleanupMode::trash;
    // 3 GB still in the trash and 2 GB since restored make the 5 GB expected below; leaving out
    // restored items would give 3 GB.
    for (auto [bytes, state] : {std::pair{3 * kGB, CleanupRecord::State::trashed},
                                std::pair{2 * kGB, CleanupRecord::State::restored}}) {
        CleanupRecord::Item item;
        item.estimatedBytes = bytes;
        item.state = state;
        record.items.push_back(item);
    }
    // The summary is taken again because the earlier one was made before the record had any items.
    model.stateForTesting().lastCleanRecord = CleanupRecordSummary::of(record);
    ui::Node footer = ScanDashboardFooter::dashboardFooter(model, fixture.actions);
    // Texts wrap in a narrow window instead of widening it, the figures
    // where they stand above each other (how far each one wraps is for the
    // real widgets to show).
    for (const std::string& content :
         {"Last clean moved " + ScanDashboardModel::format(5 * kGB) + " to Trash",
          "Total saved: " + ScanDashboardModel::format(5 * kGB)}) {
        // Finds every node with the text, as the saved total occurs in both arrangements. The last
        // match is the one in the column, the form used when space is short.
        auto found = ui::Query(footer).findAll([&](const ui::Node& node) {
            return node.kind == ui::Kind::text && node.text == content;
        });
        ASSERT_FALSE(found.empty()) << content;
        // A free width lets the text break into lines, and the fixed height then keeps all of
        // those lines visible.
        EXPECT_FALSE(found.back().node->modifiers.fixedWidth) << content;
        EXPECT_TRUE(found.back().node->modifiers.fixedHeight) << content;
    }
}

}  // namespace
}  // namespace quorvel
