#include <gmock/gmock.h>
#include <unistd.h>

#include "core/BuildSettings.hpp"
#include "core/SettingsKeys.hpp"
#include "desktop/settings/SettingsWindow_test.hpp"

namespace quorvel {
namespace {

using ::testing::StartsWith;

TEST_F(SettingsWindowTest, TextSizeCyclesThroughTheThreeSizes) {
    open();
    struct Case {
        std::string stored, label, next;
    };
    for (const Case& c : std::vector<Case>{{"medium", "Default", "large"},
                                           {"large", "Large", "extraLarge"},
                                           {"extraLarge", "Extra Large", "medium"},
                                           {"Large", "Default", "medium"}}) {
        store->set(settings::fontSizePreference, c.stored);
        settle();
        ASSERT_TRUE(press(c.label)) << c.stored;
        EXPECT_EQ(store->value(settings::fontSizePreference), c.next);
    }
}

TEST_F(SettingsWindowTest, LaunchAtLoginWritesTheEntryAndShowsTheRealStateOnFailure) {
    open();
    ASSERT_TRUE(flip("Launch at login", true));
    EXPECT_EQ(view->launchMessage(), "Autostart enabled for this user.");
    EXPECT_TRUE(screen().showsText("Autostart enabled for this user."));
    EXPECT_TRUE(store->value(settings::launchAtLogin));
    const std::string entry = home.path(".config/autostart/quorvel-linux.desktop");
    EXPECT_THAT(testing::readFile(entry), StartsWith("[Desktop Entry]"));
    ASSERT_TRUE(flip("Launch at login", false));
    EXPECT_EQ(view->launchMessage(), "Autostart disabled.");

    // The autostart folder is a file: the entry cannot be written.
    testing::removeTree(home.path(".config/autostart"));
    home.write(".config/autostart", "not a folder");
    ASSERT_TRUE(flip("Launch at login", true));
    EXPECT_THAT(view->launchMessage(), StartsWith("Could not update autostart: "));
    EXPECT_FALSE(switchOn("Launch at login"));
}

TEST_F(SettingsWindowTest, MoveToTrashWritesThePanelFileThenTheMirrorAndFallsBackToTrash) {
    open();
    ASSERT_TRUE(flip("Move to Trash instead of deleting permanently", false));
    EXPECT_EQ(testing::readFile(configFile("panel-cleaning.json")), "{\"moveToTrash\":false}");
    EXPECT_EQ(mirrored()->projectMoveToTrash, false);
    EXPECT_EQ(view->panelPreferenceMessage(), "");

    ::unlink(configFile("panel-cleaning.json").c_str());
    home.symlink("/nonexistent", ".config/quorvel-linux/panel-cleaning.json");
    ASSERT_TRUE(flip("Move to Trash instead of deleting permanently", true));
    ASSERT_TRUE(flip("Move to Trash instead of deleting permanently", false));
    EXPECT_THAT(view->panelPreferenceMessage(),
                StartsWith("Could not save the cleaning mode for the top-bar panel, so Trash "
                           "remains selected. "));
    EXPECT_TRUE(switchOn("Move to Trash instead of deleting permanently"));
    // The mirror is left as the last successful write made it.
    EXPECT_EQ(mirrored()->projectMoveToTrash, false);

    // The next appearance writes the file again and clears the line.
    ::unlink(configFile("panel-cleaning.json").c_str());
    view->appear();
    settle();
    EXPECT_EQ(view->panelPreferenceMessage(), "");
    EXPECT_EQ(testing::readFile(configFile("panel-cleaning.json")), "{\"moveToTrash\":true}");
}

TEST_F(SettingsWindowTest, ToolAndSupportButtonsOpenTheirWindowsAndHandTheOpenerTheirLinks) {
    open();
    for (const char* label :
         {"Messages…", "Project archives…", "Container volumes…", "Show welcome guide again"}) {
        ASSERT_TRUE(press(label)) << label;
    }
    EXPECT_EQ(openedWindows,
              (std::vector<std::string>{"messages", "archives", "volumes", "onboarding"}));

    // The leftover picker belongs to the main window: only its request is stored.
    ASSERT_TRUE(press("Remove leftover app data…"));
    EXPECT_TRUE(store->value(settings::linuxShowAppDataPicker));
    EXPECT_EQ(openedWindows.size(), 4u);

    const std::string logs = services.logDirectory();
    EXPECT_THAT(logs, StartsWith(home.root() + "/"));
    EXPECT_TRUE(screen().showsText(logs));
    EXPECT_NE(::access((logs + "/quorvel.log").c_str(), F_OK), 0);
    const std::string host = build::kServiceHost;
    // One press at a time: the opener runs detached, so two could record in either order.
    struct Case {
        std::string label, link;
    };
    std::vector<std::string> expected;
    for (const Case& c : std::vector<Case>{
             {"Open", "file://" + logs},
             // Handed over before any log line made the file.
             {"Open current log", "file://" + logs + "/quorvel.log"},
             {"Documentation", "https://" + host + "/linux/help"},
             {"Email support", "mailto:support@" + host},
         }) {
        ASSERT_TRUE(press(c.label)) << c.label;
        expected.push_back(c.link);
        EXPECT_EQ(openedOnce(expected.size()), expected) << c.label;
    }
}

}  // namespace
}  // namespace quorvel
