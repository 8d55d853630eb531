/*
 * Drives the settings window through its shared fixture and checks the tab bar, the stored request
 * for the Updates tab, text scaling and what happens each time the window appears. A test that
 * needs a starting state fills the store before opening the view, because opening is what reads
 * it. Results are then compared in three places: the rendered nodes, the store, and the files
 * written under the test's home folder.
 */
#include "desktop/settings/CleaningSettings.hpp"

#include <gmock/gmock.h>

#include "core/SettingsKeys.hpp"
#include "desktop/settings/SettingsWindow_test.hpp"

namespace quorvel {
namespace {

using ::testing::ElementsAre;

// Gives -1 when no node shows the text, so a missing label fails the size comparison with a
// readable number.
double sizeOf(const ui::Query& query, const std::string& text) {
    auto found = query.findText(text);
    return found ? found->environment.font.size : -1;
}

TEST_F(SettingsWindowTest, TabBarSelectsEachTabAndTheTitleFollows) {
    open();
    std::vector<std::string> labels;
    // Tab buttons are told apart by the double spaces between marker, icon and name; the order
    // found is the order checked below.
    for (const auto& found : screen().findAll([](const ui::Node& node) {
             return node.kind == ui::Kind::button && node.text.find("  ") != std::string::npos;
         })) {
        labels.push_back(found.text());
    }
    EXPECT_THAT(labels, ElementsAre("●  ⚙  General", "○  ⌕  Scanning", "○  ▰  Folders",
                                    "○  ⚠  Risk Levels", "○  ↻  Updates"));
    EXPECT_EQ(view->selectedTab(), "General");
    EXPECT_TRUE(screen().showsText("App & desktop"));

    struct Case {
        const char* tab;
        const char* shows;
    };
    for (const Case& c : std::vector<Case>{{"Scanning", "Background scanning"},
                                           {"Folders", "Custom folders"},
                                           {"Risk Levels", "Risk levels"},
                                           {"Updates", "Installed version"},
                                           {"General", "Diagnostics"}}) {
        showTab(c.tab);
        EXPECT_EQ(view->selectedTab(), c.tab);
        EXPECT_TRUE(screen().showsText(c.tab));
        EXPECT_TRUE(screen().showsText(c.shows)) << c.tab;
        // The filled circle moves with the selection, so finding the button under this label
        // proves that the bar was redrawn for the new tab.
        EXPECT_TRUE(screen().findButton(std::string("●  ") + CleaningSettings::tabIcon(c.tab) +
                                        "  " + c.tab));
    }
    // An unknown name gets the same icon as Updates.
    EXPECT_EQ(CleaningSettings::tabIcon("Anything else"), "↻");
}

TEST_F(SettingsWindowTest, TheUpdatesRequestIsServedOnce) {
    store->setBoolean(settings::linuxShowUpdatesTab, true);
    open();
    EXPECT_EQ(view->selectedTab(), "Updates");
    // Serving the request removes it from the store. Without that, the second appearance below
    // would jump back from Folders to Updates.
    EXPECT_FALSE(store->contains(settings::linuxShowUpdatesTab));
    showTab("Folders");
    view->appear();
    settle();
    EXPECT_EQ(view->selectedTab(), "Folders");
}

TEST_F(SettingsWindowTest, TextSizesScaleByThePreference) {
    struct Case {
        const char* stored;
        double factor;
    };
    // Names match by exact case: "large" gives a title of 22 * 1.2 = 26.4, while "Large" is
    // unknown and stays at 22.
    for (const Case& c :
         std::vector<Case>{{"medium", 1.0}, {"large", 1.2}, {"extraLarge", 1.4}, {"Large", 1.0}}) {
        SCOPED_TRACE(c.stored);
        store->set(settings::fontSizePreference, std::string(c.stored));
        open(false);
        ui::Query query = screen();
        EXPECT_DOUBLE_EQ(sizeOf(query, "General"), 22 * c.factor);
        EXPECT_DOUBLE_EQ(sizeOf(query, "App & desktop"), 16 * c.factor);
        EXPECT_DOUBLE_EQ(sizeOf(query, "▣"), 17 * c.factor);
        EXPECT_DOUBLE_EQ(sizeOf(query, "Autostart uses your desktop session's standard XDG entry."),
                         12 * c.factor);
        // Switch titles keep the default size.
        EXPECT_DOUBLE_EQ(sizeOf(query, "Launch at login"), ui::Font{}.size);
        // The tab bar keeps its compact size, so the five tabs fit the window.
        auto tab = query.findButton("●  ⚙  General");
        ASSERT_TRUE(tab);
        EXPECT_DOUBLE_EQ(tab->environment.font.size, 12);
    }
}

TEST_F(SettingsWindowTest, AppearanceReadsAutostartAndTheTimerAndRewritesTheCleaningMode) {
    // Both flags start out contradicting the system, so the false values below show that opening
    // the window replaced them.
    store->set(settings::launchAtLogin, true);
    store->set(settings::backgroundScanEnabled, true);
    open();
    // No autostart entry and no timer of ours: both switches show off.
    EXPECT_FALSE(store->value(settings::launchAtLogin));
    EXPECT_FALSE(store->value(settings::backgroundScanEnabled));
    // No switch was touched: opening the window alone writes the panel's file.
    EXPECT_EQ(testing::readFile(configFile("panel-cleaning.json")), "{\"moveToTrash\":true}");
    ASSERT_TRUE(mirrored());
    EXPECT_EQ(view->scheduleMessage(), "");

    // A timer enabled outside the window is found and written again.
    testing::writeFile(unit("quorvel-linux-scan.timer"), "# Managed by Quorvel Linux\n");
    answer("is-enabled", "enabled\n", 0);
    testing::writeFile(home.path(".config/autostart/quorvel-linux.desktop"), "[Desktop Entry]\n");
    view->appear();
    settle();
    EXPECT_TRUE(store->value(settings::launchAtLogin));
    EXPECT_TRUE(store->value(settings::backgroundScanEnabled));
    EXPECT_EQ(view->scheduleMessage(), AutomationSwitches::kScheduleEnabled);
    // The timer file held just its marker line before, so the full text here shows that appearing
    // rewrote it.
    EXPECT_EQ(testing::readFile(unit("quorvel-linux-scan.timer")),
              LinuxScheduleSupport::scanTimerText(15));
}

}  // namespace
}  // namespace quorvel
