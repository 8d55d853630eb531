/*
 * Checks the mirror from end to end: each test makes a temporary home, puts values in a settings
 * store, runs the sync and inspects the resulting file. The file is examined in two ways, as raw
 * JSON through written and through the load function. The two can disagree, because a value may be
 * written as it stands and still make load return nothing.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/SettingsKeys.hpp"
#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/desktop/LinuxAutomationMirror.hpp"
#include "platform/SettingsStore.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

namespace Prefs = LinuxAutomationPreferences;

// Parses the file without load, so a test can see values that load refuses and keys that are
// absent. Malformed text makes parse throw, which fails the calling test.
nlohmann::json written(const testing::TempHome& home) {
    return nlohmann::json::parse(testing::readFile(Prefs::file(home.home())));
}

// Comparing the whole object also catches an extra or missing key, while the order of keys does
// not matter. The load call at the end shows that the defaults are themselves accepted.
TEST(LinuxAutomationMirror, AnEmptyStoreWritesEveryDefault) {
    testing::TempHome home;
    SettingsStore store(home.root() + "/settings.json");
    Prefs::syncAutomationPreferences(store, home.home());
    EXPECT_EQ(written(home), nlohmann::json::parse(R"({
        "autoCleanEnabled": false, "autoCleanThresholdGB": 10, "autoCleanMinAgeDays": 0,
        "smartTriggersEnabled": false, "smartTriggerMinAgeDays": 0,
        "projectAutomation": {"enabled": false, "freeSpaceThresholdGB": 20, "idleDays": 7,
                              "includeDependencies": false, "selectedProjectsOnly": false,
                              "selectedProjectPaths": []},
        "projectRoots": [], "excludedFolders": [],
        "projectMoveToTrash": true, "networkSpeedTests": true})"));
    EXPECT_TRUE(Prefs::load(home.home()));
}

// Mixes good, mistyped and out-of-range entries in one store, so it also shows that a bad entry
// falls back alone and leaves its neighbours as stored.
TEST(LinuxAutomationMirror, StoredValuesAreMirroredAsTheyAreRead) {
    testing::TempHome home;
    SettingsStore store(home.root() + "/settings.json");
    store.setText(settings::autoCleanEnabled, "true");
    store.setText(settings::autoCleanThresholdGB, "\"twenty\"");  // not an integer: the default
    store.setText(settings::autoCleanMinAgeDays, "30");
    store.setText(settings::smartTriggersEnabled, "1");  // not a Boolean: the default
    store.setText(settings::smartTriggerMinAgeDays, "7");
    store.setText(settings::projectAutoCleanEnabled, "true");
    store.setText(settings::projectAutoCleanFreeSpaceGB, "900");  // clamped by the policy
    store.setText(settings::projectAutoCleanIdleDays, "0");
    store.setText(settings::projectAutoCleanSelectedOnly, "true");
    store.setPersisted<std::string>(settings::projectAutoCleanPathsText, home.home() + "/p;");
    // Splitting at the semicolons leaves "/srv/code" with blanks and a line break around it, a
    // lone space, "/work/two" and empty pieces. Trimming and dropping the blank ones leaves two
    // roots.
    store.setPersisted<std::string>(settings::linuxProjectRootPathsText,
                                    "  /srv/code \n; ;/work/two;;");
    store.setPersisted<std::string>(settings::linuxExcludedPathsText, " ");
    store.setText(settings::moveToTrash, "false");
    store.setText(settings::networkSpeedTestEnabled, "null");  // the one way to leave it out
    Prefs::syncAutomationPreferences(store, home.home());

    nlohmann::json file = written(home);
    EXPECT_EQ(file["autoCleanEnabled"], true);
    EXPECT_EQ(file["autoCleanThresholdGB"], 10);
    EXPECT_EQ(file["autoCleanMinAgeDays"], 30);
    EXPECT_EQ(file["smartTriggersEnabled"], false);
    EXPECT_EQ(file["smartTriggerMinAgeDays"], 7);
    EXPECT_EQ(file["projectAutomation"]["enabled"], true);
    EXPECT_EQ(file["projectAutomation"]["freeSpaceThresholdGB"], 500);
    EXPECT_EQ(file["projectAutomation"]["idleDays"], 1);
    EXPECT_EQ(file["projectAutomation"]["selectedProjectPaths"],
              nlohmann::json::array({home.home() + "/p"}));
    // A piece of white space alone would be an empty folder, the parent of every path.
    EXPECT_EQ(file["projectRoots"], nlohmann::json::array({"/srv/code", "/work/two"}));
    EXPECT_EQ(file["excludedFolders"], nlohmann::json::array());
    EXPECT_EQ(file["projectMoveToTrash"], false);
    // Absence is tested with contains because indexing a non-const JSON object with a missing key
    // would insert a null there.
    EXPECT_FALSE(file.contains("networkSpeedTests"));
}

// The sync does not check the threshold, but load does: 15 reaches the file and makes load reject
// all of it, not just that key. Storing 20 and syncing again makes the file readable.
TEST(LinuxAutomationMirror, AnOutOfSetValueIsWrittenAndTheFileThenReadsAsAbsent) {
    testing::TempHome home;
    SettingsStore store(home.root() + "/settings.json");
    store.set(settings::autoCleanThresholdGB, std::int64_t{15});
    Prefs::syncAutomationPreferences(store, home.home());
    EXPECT_EQ(written(home)["autoCleanThresholdGB"], 15);
    EXPECT_FALSE(Prefs::load(home.home()));
    store.set(settings::autoCleanThresholdGB, std::int64_t{20});
    Prefs::syncAutomationPreferences(store, home.home());
    // Has to be an ASSERT, since the next line dereferences the optional and must not run when it
    // is empty.
    ASSERT_TRUE(Prefs::load(home.home()));
    EXPECT_EQ(Prefs::load(home.home())->autoCleanThresholdGB, 20);
}

// The sync gets no path here, so the test passes only if paths::homeFolder() resolves to the
// temporary home, which therefore has to exist before the call.
TEST(LinuxAutomationMirror, TheSharedMirrorWritesTheCurrentUsersFile) {
    testing::TempHome home;
    SettingsStore::shared().set(settings::smartTriggersEnabled, true);
    Prefs::syncAutomationPreferences();
    ASSERT_TRUE(Prefs::load(home.home()));
    EXPECT_TRUE(Prefs::load(home.home())->smartTriggersEnabled);
}

}  // namespace
}  // namespace quorvel
