#include <gmock/gmock.h>
#include <unistd.h>

#include "core/BuildSettings.hpp"
#include "core/SettingsKeys.hpp"
#include "desktop/settings/SettingsWindow_test.hpp"
#include "linux/desktop/LinuxCleaningMode.hpp"
#include "linux/desktop/LinuxDesktopSupport.hpp"

namespace quorvel {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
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
    // This test program is not installed: nothing could start it at login.
    open();
    ASSERT_TRUE(flip("Launch at login", true));
    EXPECT_EQ(view->launchMessage(),
              "Could not update autostart: Install Quorvel with cmake --install before enabling "
              "launch at login.");
    EXPECT_FALSE(switchOn("Launch at login"));
    EXPECT_NE(::access(home.path(".config/autostart/quorvel-linux.desktop").c_str(), F_OK), 0);

    // An installed program: its folder's launcher.
    const std::string program =
        testing::writeExecutable(home.root() + "/opt/bin/QuorvelLinuxDesktop", "exit 0");
    testing::writeExecutable(home.root() + "/opt/run.sh", "exit 0");
    services.setLaunchAtLogin = [program](bool enabled) {
        LinuxDesktopSupport::setLaunchAtLogin(enabled, program);
    };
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

constexpr const char* kMoveToTrash = "Move to Trash instead of deleting permanently";

TEST_F(SettingsWindowTest, MoveToTrashWritesThePanelFileThenTheMirrorAndFallsBackToTrash) {
    open();
    ASSERT_TRUE(flip(kMoveToTrash, false));
    EXPECT_EQ(testing::readFile(configFile("panel-cleaning.json")), "{\"moveToTrash\":false}");
    EXPECT_EQ(mirrored()->projectMoveToTrash, false);
    EXPECT_EQ(view->panelPreferenceMessage(), "");

    // The panel's file cannot be written: a symbolic link in its place is refused.
    ::unlink(configFile("panel-cleaning.json").c_str());
    home.symlink("/nonexistent", ".config/quorvel-linux/panel-cleaning.json");
    ASSERT_TRUE(flip(kMoveToTrash, true));
    EXPECT_THAT(view->panelPreferenceMessage(), StartsWith(CleaningSettings::kPanelKeepsTrash));
    EXPECT_TRUE(switchOn(kMoveToTrash));
    EXPECT_EQ(services.cleaningMode->mode(), CleanupMode::trash);
    // automation.json follows the Trash that is shown, though the panel was not written.
    EXPECT_EQ(mirrored()->projectMoveToTrash, true);

    // Permanent deletion holds for this program only; everything stored stays on Trash.
    ASSERT_TRUE(flip(kMoveToTrash, false));
    EXPECT_THAT(view->panelPreferenceMessage(), StartsWith(CleaningSettings::kPermanentUnsaved));
    EXPECT_FALSE(switchOn(kMoveToTrash));
    EXPECT_EQ(services.cleaningMode->mode(), CleanupMode::permanent);
    EXPECT_TRUE(store->value(settings::moveToTrash));
    EXPECT_EQ(mirrored()->projectMoveToTrash, true);

    // A mirror that cannot be written either is named after the panel's failure.
    ::unlink(configFile("automation.json").c_str());
    home.symlink("/nonexistent", ".config/quorvel-linux/automation.json");
    ASSERT_TRUE(flip(kMoveToTrash, true));
    EXPECT_THAT(view->panelPreferenceMessage(),
                AllOf(StartsWith(CleaningSettings::kPanelKeepsTrash),
                      HasSubstr(" Could not save automation preferences: ")));
    ::unlink(configFile("automation.json").c_str());
    ASSERT_TRUE(flip(kMoveToTrash, false));
    EXPECT_EQ(services.cleaningMode->mode(), CleanupMode::permanent);

    // The next appearance writes the choice again and clears the line.
    ::unlink(configFile("panel-cleaning.json").c_str());
    view->appear();
    settle();
    EXPECT_EQ(view->panelPreferenceMessage(), "");
    EXPECT_EQ(testing::readFile(configFile("panel-cleaning.json")), "{\"moveToTrash\":false}");
    EXPECT_FALSE(store->value(settings::moveToTrash));
    EXPECT_FALSE(services.cleaningMode->unsaved());
    EXPECT_EQ(mirrored()->projectMoveToTrash, false);
}

TEST_F(SettingsWindowTest, AModeTheSettingsFileCannotKeepHoldsUntilTheProgramQuits) {
    // Its folder is a file: settings.json cannot be written.
    home.write("blocked", "");
    store = std::make_unique<SettingsStore>(home.path("blocked/settings.json"));
    open();
    ASSERT_TRUE(flip(kMoveToTrash, false));
    EXPECT_EQ(view->panelPreferenceMessage(), CleaningSettings::kModeNotSaved);
    EXPECT_FALSE(switchOn(kMoveToTrash));
    EXPECT_EQ(services.cleaningMode->mode(), CleanupMode::permanent);
    EXPECT_EQ(testing::readFile(configFile("panel-cleaning.json")), "{\"moveToTrash\":false}");
}

TEST_F(SettingsWindowTest, ToolAndSupportButtonsOpenTheirWindowsAndHandTheOpenerTheirLinks) {
    open();
    for (const char* label :
         {"Messages…", "Project archives…", "Container volumes…", "Show welcome guide again"}) {
        ASSERT_TRUE(press(label)) << label;
    }
    EXPECT_EQ(openedWindows,
              (std::vector<std::string>{"messages", "archives", "volumes", "onboarding"}));

    // The leftover picker belongs to the main window: its request is stored,
    // then the main window is shown (opened again if it was closed).
    ASSERT_TRUE(press("Remove leftover app data…"));
    EXPECT_TRUE(store->value(settings::linuxShowAppDataPicker));
    EXPECT_EQ(openedWindows.size(), 5u);
    EXPECT_EQ(openedWindows.back(), "main window, asked for the picker");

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
