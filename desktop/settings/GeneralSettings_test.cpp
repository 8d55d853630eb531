#include <gmock/gmock.h>

#include "desktop/settings/SettingsWindow_test.hpp"
#include "platform/SettingsKeys.hpp"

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

}  // namespace
}  // namespace quorvel
