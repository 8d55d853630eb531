/*
 * Round-trips settings through save and load in a temporary home, then feeds load hand-written
 * files to pin what it accepts. Preferences that cannot be used come back as an empty optional,
 * while a refused save throws std::system_error. The path checks change XDG_CONFIG_HOME through
 * the temporary home's environment, so the order of set and save calls within that test matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using Settings = LinuxAutomationPreferences::Settings;

// Uses lstat so that a link would show its own mode, not that of its target. A failed call records
// a test failure but does not stop the test; the zeroed struct then yields mode 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // The mask drops the file type but keeps the set-id and sticky bits, so a stray one would
    // break the comparison with 0600 or 0700.
    return st.st_mode & 07777;
}

// The five keys without their braces, so a case can append further members or leave the object
// open. The values all lie inside their sets, which leaves the added part as the sole reason for a
// refusal.
std::string requiredKeys() {
    return R"("autoCleanEnabled":true,"autoCleanThresholdGB":5,"autoCleanMinAgeDays":7,)"
           R"("smartTriggersEnabled":false,"smartTriggerMinAgeDays":1)";
}

TEST(LinuxAutomationPreferences, SavesCompactPrivateJsonAndLoadsItBack) {
    testing::TempHome home;
    Settings settings(true, 20, 30, true, 7);
    // The policy's threshold of 15 would be refused as autoCleanThresholdGB, yet the load below
    // succeeds: the set 1, 5, 10, 20, 50 binds the outer field and not this one.
    settings.projectAutomation =
        ProjectArtifactAutomationPolicy(true, 15, 3, false, true, {home.home()});
    // The empty text and the unexpanded "~" must come back as entered, since the last comparison
    // covers every field.
    settings.projectRoots = std::vector<std::string>{"~/code", ""};
    // An empty list is not the same as an absent one; the equality check at the end fails if
    // saving drops it.
    settings.excludedFolders = std::vector<std::string>{};
    // False is the telling value here, because an absent field counts as true and losing it would
    // turn permanent deletion into moving to the trash.
    settings.projectMoveToTrash = false;
    LinuxAutomationPreferences::save(settings, home.home());

    const std::string file = home.path(".config/quorvel-linux/automation.json");
    EXPECT_EQ(LinuxAutomationPreferences::file(home.home()), file);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(home.path(".config/quorvel-linux")), 0700u);
    std::string text = testing::readFile(file);
    // No space or line feed may occur anywhere, which rules out indentation as well as a closing
    // line feed. This works because none of the values saved here contains a space.
    EXPECT_EQ(text.find_first_of("\n "), std::string::npos) << text;
    nlohmann::json written = nlohmann::json::parse(text);
    EXPECT_FALSE(written.contains("networkSpeedTests"));  // absent, never null
    EXPECT_EQ(written["projectAutomation"]["freeSpaceThresholdGB"], 15);
    EXPECT_EQ(written["projectMoveToTrash"], false);

    EXPECT_EQ(LinuxAutomationPreferences::load(home.home()), settings);
}

TEST(LinuxAutomationPreferences, TheFileLiesBelowTheCurrentUsersConfigurationHomeOnly) {
    testing::TempHome home;
    Settings settings(false, 10, 0, false, 0);

    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config below the home.
    home.env().set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(LinuxAutomationPreferences::file(home.home()),
              home.path(".config/quorvel-linux/automation.json"));

    home.env().set("XDG_CONFIG_HOME", home.root() + "/xdg");
    EXPECT_EQ(LinuxAutomationPreferences::file(home.home()),
              home.root() + "/xdg/quorvel-linux/automation.json");
    // A trailing slash must not make the current user's home look like someone else's, which would
    // switch the path back to .config.
    EXPECT_EQ(LinuxAutomationPreferences::file(home.home() + "/"),
              home.root() + "/xdg/quorvel-linux/automation.json");

    // Another folder given as home never reads the user's configuration.
    const std::string other = home.mkdirs("other-home");
    // This save lands below the XDG folder set above. Loading for the other home must then find
    // nothing, although the variable still points at a valid file.
    LinuxAutomationPreferences::save(settings, home.home());
    EXPECT_EQ(LinuxAutomationPreferences::file(other),
              other + "/.config/quorvel-linux/automation.json");
    EXPECT_FALSE(LinuxAutomationPreferences::load(other));
    EXPECT_TRUE(LinuxAutomationPreferences::load(home.home()));
}

// Each refused case departs from a loadable file in one respect, so a failure names the check that
// broke. The set cases use plausible numbers just outside: 15 GB, 14 days and 3 days.
TEST(LinuxAutomationPreferences, AFileThatDoesNotDecodeOrLeavesItsSetsCountsAsAbsent) {
    struct Case {
        const char* name;
        std::string text;
        bool loads;
    };
    const std::string base = requiredKeys();
    // The policy and roots cases show that a present optional of the wrong shape rejects the whole
    // file instead of being dropped, while a null one is passed over. The malformed case is the
    // valid text without its closing brace.
    const std::vector<Case> cases = {
        {"required keys only", "{" + base + "}", true},
        {"unknown keys and null optionals", "{" + base + R"(,"future":[1],"projectRoots":null})",
         true},
        {"threshold outside its set",
         R"({"autoCleanEnabled":true,"autoCleanThresholdGB":15,"autoCleanMinAgeDays":7,)"
         R"("smartTriggersEnabled":false,"smartTriggerMinAgeDays":1})",
         false},
        {"clean age outside its set",
         R"({"autoCleanEnabled":true,"autoCleanThresholdGB":5,"autoCleanMinAgeDays":14,)"
         R"("smartTriggersEnabled":false,"smartTriggerMinAgeDays":1})",
         false},
        {"trigger age outside its set",
         R"({"autoCleanEnabled":true,"autoCleanThresholdGB":5,"autoCleanMinAgeDays":7,)"
         R"("smartTriggersEnabled":false,"smartTriggerMinAgeDays":3})",
         false},
        {"missing clean age",
         R"({"autoCleanEnabled":true,"autoCleanThresholdGB":5,)"
         R"("smartTriggersEnabled":false,"smartTriggerMinAgeDays":1})",
         false},
        {"Boolean as a number",
         R"({"autoCleanEnabled":1,"autoCleanThresholdGB":5,"autoCleanMinAgeDays":7,)"
         R"("smartTriggersEnabled":false,"smartTriggerMinAgeDays":1})",
         false},
        {"fractional threshold",
         R"({"autoCleanEnabled":true,"autoCleanThresholdGB":5.5,"autoCleanMinAgeDays":7,)"
         R"("smartTriggersEnabled":false,"smartTriggerMinAgeDays":1})",
         false},
        {"policy missing a key", "{" + base + R"(,"projectAutomation":{"enabled":true}})", false},
        {"roots not texts", "{" + base + R"(,"projectRoots":[1]})", false},
        {"malformed", "{" + base, false},
        {"not an object", "[]", false},
    };
    for (const Case& c : cases) {
        // A fresh home for each case keeps one case's file from being read by the next.
        testing::TempHome home;
        home.write(".config/quorvel-linux/automation.json", c.text);
        std::optional<Settings> loaded = LinuxAutomationPreferences::load(home.home());
        EXPECT_EQ(loaded.has_value(), c.loads) << c.name;
        if (loaded && std::string(c.name) == "required keys only") {
            // Compares against the five-argument constructor, so the values 5, 7 and 1 also prove
            // that the two ages are not swapped.
            EXPECT_EQ(*loaded, Settings(true, 5, 7, false, 1));
            EXPECT_FALSE(loaded->projectAutomation || loaded->projectRoots ||
                         loaded->excludedFolders || loaded->projectMoveToTrash ||
                         loaded->networkSpeedTests);
        }
    }
    // With no file written at all, load reports absence the same way as for a bad file.
    testing::TempHome empty;
    EXPECT_FALSE(LinuxAutomationPreferences::load(empty.home()));
}

TEST(LinuxAutomationPreferences, SymbolicLinksAreNeitherReadNorWrittenThrough) {
    testing::TempHome home;
    // The target holds valid settings with mode 0600, so load can only be refusing it because of
    // the link.
    const std::string target =
        home.write("elsewhere/automation.json", "{" + requiredKeys() + "}", 0600);
    const std::string link = home.symlink(target, ".config/quorvel-linux/automation.json");
    EXPECT_FALSE(LinuxAutomationPreferences::load(home.home()));
    // Caught by hand, not with EXPECT_THROW, because the error code matters too: EACCES sets the
    // refusal apart from other write failures.
    try {
        LinuxAutomationPreferences::save(Settings(false, 10, 0, false, 0), home.home());
        ADD_FAILURE() << "saved through a link";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EACCES);
    }
    struct stat st {};
    // After the refusal the link must still be a link, as an atomic rename over it would have
    // replaced it, and the target must keep its text.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testing::readFile(target), "{" + requiredKeys() + "}");

    // Here the folder is the link and no file exists yet. Checking the file alone would miss this
    // and create automation.json inside real-folder.
    testing::TempHome linkedFolder;
    linkedFolder.mkdirs("real-folder");
    linkedFolder.symlink(linkedFolder.path("real-folder"), ".config/quorvel-linux");
    EXPECT_THROW(
        LinuxAutomationPreferences::save(Settings(false, 10, 0, false, 0), linkedFolder.home()),
        std::system_error);
    EXPECT_FALSE(::access(linkedFolder.path("real-folder/automation.json").c_str(), F_OK) == 0);
}

}  // namespace
}  // namespace quorvel
