/*
 * Works the Folders tab as a user would, by typing, picking, saving and clearing paths. The store
 * and the automation.json mirror are checked separately, because edits reach the first at once and
 * the second on a save. The other test blocks the mirror file and follows the failure message
 * across two tabs.
 */
#include <gmock/gmock.h>

#include "core/SettingsKeys.hpp"
#include "desktop/settings/SettingsWindow_test.hpp"

namespace quorvel {
namespace {

using ::testing::StartsWith;

TEST_F(SettingsWindowTest, FolderListsAreStoredAsTypedAndMirroredOnlyOnSave) {
    open();
    showTab("Folders");
    // Kept to compare with later, so that a write to the mirror before the save button is pressed
    // shows up.
    auto before = mirrored();
    ASSERT_TRUE(screen().enterText("/home/you/code; /home/you/client-work", "/a; /b"));
    ASSERT_TRUE(screen().enterText("/home/you/code/private; /home/you/archive", "/a/x"));
    ASSERT_TRUE(
        screen().enterText("/home/you/generated-files; /home/you/downloads/cache", "/home/c"));
    settle();
    EXPECT_EQ(store->value(settings::linuxProjectRootPathsText), "/a; /b");
    EXPECT_EQ(store->value(settings::linuxCustomFoldersText), "/home/c");
    EXPECT_EQ(mirrored(), before);

    chosenFolder = "/srv/work";
    ASSERT_TRUE(press("Add project folder…"));
    EXPECT_EQ(store->value(settings::linuxProjectRootPathsText), "/a; /b; /srv/work");
    chosenFolder.reset();  // cancelled
    ASSERT_TRUE(press("Add project folder…"));
    EXPECT_EQ(store->value(settings::linuxProjectRootPathsText), "/a; /b; /srv/work");
    EXPECT_EQ(mirrored(), before);

    ASSERT_TRUE(press("Save project folders"));
    ASSERT_TRUE(mirrored()->projectRoots);
    // Saving splits the text at the semicolons and drops the spaces: "/a; /b; /srv/work" becomes
    // three paths.
    EXPECT_EQ(*mirrored()->projectRoots, (std::vector<std::string>{"/a", "/b", "/srv/work"}));
    EXPECT_EQ(*mirrored()->excludedFolders, (std::vector<std::string>{"/a/x"}));

    ASSERT_TRUE(press("Clear custom paths"));
    EXPECT_EQ(store->value(settings::linuxProjectRootPathsText), "");
    EXPECT_EQ(store->value(settings::linuxExcludedPathsText), "");
    // Clearing touches the roots and exclusions but not the custom folders.
    EXPECT_EQ(store->value(settings::linuxCustomFoldersText), "/home/c");

    ASSERT_TRUE(press("Open project archives…"));
    EXPECT_EQ(openedWindows, std::vector<std::string>{"archives"});
}

TEST_F(SettingsWindowTest, AFailedSaveShowsUnderItsButtonAndOnTheScanningTab) {
    open();
    showTab("Folders");
    ::unlink(configFile("automation.json").c_str());
    // A symbolic link in the file's place makes the save fail; the real file has to go first to
    // make room for it.
    home.symlink("/nonexistent", ".config/quorvel-linux/automation.json");
    ASSERT_TRUE(press("Save project folders"));
    EXPECT_THAT(view->scheduleMessage(), StartsWith("Could not save automation preferences: "));
    EXPECT_TRUE(screen().showsText(view->scheduleMessage()));
    showTab("Scanning");
    EXPECT_TRUE(screen().showsText(view->scheduleMessage()));

    showTab("Folders");
    ::unlink(configFile("automation.json").c_str());
    ASSERT_TRUE(press("Save project folders"));
    // With the link gone the save can go through, and the tab no longer shows a schedule message.
    EXPECT_FALSE(screen().showsText(view->scheduleMessage()));
}

}  // namespace
}  // namespace quorvel
