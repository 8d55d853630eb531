/*
 * Builds fake Android SDK and JetBrains trees in a temporary home and checks which folders are
 * offered for cleanup, by id, text and pattern. The fixture creates the folders and runs a fresh
 * scan each time ids are asked for, so a test can change the environment between two checks.
 * Expected ids are compared as whole ordered lists, so an extra or misplaced rule fails a test
 * just as a missing one does.
 */
#include "linux/scan/LinuxIDEScanCatalog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

std::vector<std::string> ids(const std::vector<FileScanRule>& rules) {
    std::vector<std::string> out;
    for (const auto& rule : rules) {
        out.push_back(rule.id);
    }
    return out;
}

// The pointer leads into the given vector, which must outlive it. A missing id gives nullptr, so
// callers assert on the result before they read through it.
const FileScanRule* find(const std::vector<FileScanRule>& rules, const std::string& id) {
    for (const auto& rule : rules) {
        if (rule.id == id) {
            return &rule;
        }
    }
    return nullptr;
}

class LinuxIDEScanCatalogTest : public ::testing::Test {
protected:
    void folders(std::initializer_list<const char*> relatives) {
        for (const char* relative : relatives) {
            home.mkdirs(relative);
        }
    }
    std::vector<std::string> ruleIds() { return ids(LinuxIDEScanCatalog::rules(home.home())); }

    // GoogleTest makes a new fixture object for each test, so each one starts with its own
    // TempHome.
    testing::TempHome home;
};

TEST_F(LinuxIDEScanCatalogTest, NothingInstalledGivesNoRules) {
    EXPECT_TRUE(LinuxIDEScanCatalog::rules(home.home()).empty());
}

TEST_F(LinuxIDEScanCatalogTest, SdkComponentsKeepTheNewestTwoAndPinnedOnes) {
    // Of three platforms, 32 is the oldest and goes; of three NDKs, 23 goes. Two build-tools fit
    // the two places, so that group gives nothing. In cmdline-tools 11.0 and 10.0 fill the places,
    // latest stays through its pin and 9.0 goes.
    folders({"Android/Sdk/platforms/android-32", "Android/Sdk/platforms/android-33",
             "Android/Sdk/platforms/android-34", "Android/Sdk/build-tools/33.0.0",
             "Android/Sdk/build-tools/34.0.0", "Android/Sdk/ndk/25.1.8937393",
             "Android/Sdk/ndk/26.1.10909125", "Android/Sdk/ndk/23.0.7599858",
             "Android/Sdk/cmdline-tools/latest", "Android/Sdk/cmdline-tools/9.0",
             "Android/Sdk/cmdline-tools/10.0", "Android/Sdk/cmdline-tools/11.0",
             "Android/Sdk/platforms/.hidden-1"});
    // If files were listed, this one would rank as the oldest platform and show up as a fourth
    // rule.
    home.write("Android/Sdk/platforms/android-1", "a file, not a folder");

    auto rules = LinuxIDEScanCatalog::rules(home.home());
    EXPECT_EQ(ids(rules), (std::vector<std::string>{
                              "android.components.cmdline-tools/9.0",
                              "android.components.ndk/23.0.7599858",
                              "android.components.platforms/android-32",
                          }));
    const FileScanRule* platform = find(rules, "android.components.platforms/android-32");
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->tool, "Android");
    EXPECT_EQ(platform->name, "Old Android SDK Platforms \u00B7 android-32");
    EXPECT_EQ(platform->summary,
              "Superseded Android SDK component. The newest 2 versions stay installed. Reinstall "
              "via Android Studio \u2192 SDK Manager \u2192 SDK Platforms.");
    // The pattern is the folder's own absolute path without wildcards, so the rule names this
    // folder and not its siblings.
    EXPECT_EQ(platform->patterns,
              (std::vector<std::string>{home.path("Android/Sdk/platforms/android-32")}));
    EXPECT_FALSE(platform->defaultSelected);
    EXPECT_TRUE(platform->isActionable);
    EXPECT_FALSE(platform->projectArtifact);
}

TEST_F(LinuxIDEScanCatalogTest, PinnedLatestUsesUpOneOfTheKeptPlaces) {
    folders({"Android/Sdk/cmdline-tools/latest", "Android/Sdk/cmdline-tools/11.0",
             "Android/Sdk/cmdline-tools/12.0"});
    // 12.0 and 11.0 are the newest two and latest is held by its pin, so all three stay although
    // the group has more folders than the two places.
    EXPECT_TRUE(ruleIds().empty());
}

TEST_F(LinuxIDEScanCatalogTest, SdkRootFromTheEnvironmentOnlyWhenAbsoluteAndInsideHome) {
    folders({"Android/Sdk/platforms/android-1", "Android/Sdk/platforms/android-2",
             "Android/Sdk/platforms/android-3", "other/platforms/android-7",
             "other/platforms/android-8", "other/platforms/android-9"});
    // A relative value is ignored even though home has a folder of that name, so the default root
    // is scanned and its oldest platform is offered.
    home.env().set("ANDROID_HOME", "other");
    EXPECT_EQ(ruleIds(), (std::vector<std::string>{"android.components.platforms/android-1"}));
    // Now absolute and inside home, the value replaces the default root: android-7 is offered and
    // android-1 is not, as the two roots are never combined.
    home.env().set("ANDROID_HOME", home.path("other"));
    EXPECT_EQ(ruleIds(), (std::vector<std::string>{"android.components.platforms/android-7"}));

    // This SDK has enough platforms and images to give rules of both kinds, so the empty answer
    // below can only come from its place outside the home folder.
    testing::TempHome outside;
    outside.mkdirs("sdk/platforms/android-1");
    outside.mkdirs("sdk/platforms/android-2");
    outside.mkdirs("sdk/platforms/android-3");
    outside.mkdirs("sdk/system-images/android-33/google_apis/x86_64");
    outside.mkdirs("sdk/system-images/android-34/google_apis/x86_64");
    home.env().set("ANDROID_HOME", outside.path("sdk"));
    EXPECT_TRUE(ruleIds().empty());
}

TEST_F(LinuxIDEScanCatalogTest, LinkedSdkRootStillShowsRealSystemImages) {
    folders({"real-sdk/platforms/android-1", "real-sdk/platforms/android-2",
             "real-sdk/platforms/android-3", "real-sdk/system-images/android-33/google_apis/x86_64",
             "real-sdk/system-images/android-34/google_apis/x86_64"});
    home.mkdirs("Android");
    // The component scan checks Android/Sdk itself and stops at the link, so android-1 is not
    // offered despite three platforms. The image scan checks Android/Sdk/system-images, a real
    // folder reached through the link, and goes on.
    home.symlink(home.path("real-sdk"), "Android/Sdk");
    EXPECT_EQ(ruleIds(),
              (std::vector<std::string>{"android.sysimages.google_apis/x86_64/android-33"}));
}

TEST_F(LinuxIDEScanCatalogTest, SystemImagesKeepTheNewestApiPerTagAndAbi) {
    // There are three families. google_apis/x86_64 keeps android-34 and offers 33.
    // google_apis/arm64-v8a keeps android-34-ext10 over both android-34 and the unnumbered
    // preview. default/x86 has a single image, which stays although its API level is the lowest of
    // all.
    folders({"Android/Sdk/system-images/android-33/google_apis/x86_64",
             "Android/Sdk/system-images/android-34/google_apis/x86_64",
             "Android/Sdk/system-images/android-34-ext10/google_apis/arm64-v8a",
             "Android/Sdk/system-images/android-34/google_apis/arm64-v8a",
             "Android/Sdk/system-images/preview/google_apis/arm64-v8a",
             "Android/Sdk/system-images/android-21/default/x86"});
    auto rules = LinuxIDEScanCatalog::rules(home.home());
    EXPECT_EQ(ids(rules), (std::vector<std::string>{
                              "android.sysimages.google_apis/arm64-v8a/android-34",
                              "android.sysimages.google_apis/arm64-v8a/preview",
                              "android.sysimages.google_apis/x86_64/android-33",
                          }));
    const FileScanRule* image = find(rules, "android.sysimages.google_apis/x86_64/android-33");
    ASSERT_NE(image, nullptr);
    // The name puts the API folder first, as the path does, while the id puts it last, behind the
    // tag and ABI.
    EXPECT_EQ(image->name, "Old Emulator System Image \u00B7 android-33/google_apis/x86_64");
    EXPECT_EQ(image->tool, "Android");
    EXPECT_EQ(image->patterns, (std::vector<std::string>{home.path(
                                   "Android/Sdk/system-images/android-33/google_apis/x86_64")}));
}

TEST_F(LinuxIDEScanCatalogTest, ToolboxKeepsTheNewestBuildPerProduct) {
    const std::string apps = ".local/share/JetBrains/Toolbox/apps/";
    // IDEA-U keeps 241.2 over 233.1, and PyCharm-P keeps its only build. nightly has no bin folder
    // of its own but its subfolders do, so it is handled as a channel in which 242.3 supersedes
    // 241.1.
    for (const char* build : {"IDEA-U/233.1/bin", "IDEA-U/241.2/bin", "PyCharm-P/241.5/bin",
                              "Goland/nightly/241.1/bin", "Goland/nightly/242.3/bin"}) {
        home.mkdirs(apps + build);
    }
    auto rules = LinuxIDEScanCatalog::rules(home.home());
    EXPECT_EQ(ids(rules), (std::vector<std::string>{
                              "editors.jetbrains-old.toolbox/Goland/nightly/241.1",
                              "editors.jetbrains-old.toolbox/IDEA-U/233.1",
                          }));
    const FileScanRule* old = find(rules, "editors.jetbrains-old.toolbox/IDEA-U/233.1");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->tool, "Editors");
    EXPECT_EQ(old->name, "Old Toolbox IDE Build \u00B7 IDEA-U/233.1");
    EXPECT_EQ(old->summary,
              "Superseded IDE install managed by JetBrains Toolbox, often 1\u20133 GB. The newest "
              "build per product stays installed and settings are untouched. Reinstall from "
              "JetBrains Toolbox.");
    EXPECT_EQ(old->patterns, (std::vector<std::string>{home.path(apps + "IDEA-U/233.1")}));
}

TEST_F(LinuxIDEScanCatalogTest, ToolboxChannelsAreComparedInsideAndNeverOfferedWhole) {
    const std::string apps = ".local/share/JetBrains/Toolbox/apps/";
    // An older Toolbox keeps builds, and each build's plugin folder, in channel folders.
    for (const char* folder : {"IDEA-U/ch-0/233.11799.241/bin", "IDEA-U/ch-0/233.11799.241.plugins",
                               "IDEA-U/ch-0/241.14494.240/bin", "IDEA-U/ch-0/241.14494.240.plugins",
                               "IDEA-U/ch-1/242.100/bin", "CLion/ch-0/241.1/bin",
                               "WebStorm/stable2/231.1/bin", "WebStorm/stable2/232.8/bin"}) {
        home.mkdirs(apps + folder);
    }
    // Each channel is a family of its own, so the newer 242.100 in ch-1 does not push
    // 241.14494.240 out of ch-0. CLion's only build stays, and the .plugins folders are absent
    // because they hold no bin.
    EXPECT_EQ(ruleIds(), (std::vector<std::string>{
                             "editors.jetbrains-old.toolbox/IDEA-U/ch-0/233.11799.241",
                             "editors.jetbrains-old.toolbox/WebStorm/stable2/231.1",
                         }));
}

TEST_F(LinuxIDEScanCatalogTest, ToolboxProductInstalledInPlaceIsNeverLookedInto) {
    const std::string apps = ".local/share/JetBrains/Toolbox/apps/";
    // The bin folder directly under intellij-idea makes the scan skip the whole product. Without
    // that, plugins would be searched like a folder of builds, and gradle2 would be offered as
    // older than maven3.
    for (const char* folder : {"intellij-idea/bin", "intellij-idea/plugins/maven3/lib",
                               "intellij-idea/plugins/gradle2/lib", "intellij-idea/jbr/bin"}) {
        home.mkdirs(apps + folder);
    }
    EXPECT_TRUE(ruleIds().empty());
}

TEST_F(LinuxIDEScanCatalogTest, JetbrainsSettingsKeepTheNewestPerProduct) {
    // IntelliJIdea is the one product with two folders that count. PyCharm and Rider keep their
    // single ones, and NoDigitsHere has no version to compare.
    folders({".config/JetBrains/IntelliJIdea2023.2", ".config/JetBrains/IntelliJIdea2024.1",
             ".config/JetBrains/PyCharm2024.1", ".config/JetBrains/Toolbox",
             ".config/JetBrains/plugins", ".config/JetBrains/consentOptions",
             ".config/JetBrains/NoDigitsHere", ".config/JetBrains/.Rider2020.1",
             ".config/JetBrains/Rider2023.3", "elsewhere/Rider2022.1"});
    // Were links listed, this one would lose to Rider2023.3 and add a second rule.
    home.symlink(home.path("elsewhere/Rider2022.1"), ".config/JetBrains/Rider2022.1");
    auto rules = LinuxIDEScanCatalog::rules(home.home());
    EXPECT_EQ(ids(rules),
              (std::vector<std::string>{"editors.jetbrains-old.config/IntelliJIdea2023.2"}));
    EXPECT_EQ(rules.at(0).name, "Old JetBrains Settings \u00B7 IntelliJIdea2023.2");
    EXPECT_EQ(rules.at(0).summary,
              "Orphaned settings folder of an older JetBrains IDE major version. The newest "
              "folder per product stays and the active IDE's settings are never touched.");
}

TEST_F(LinuxIDEScanCatalogTest, EqualVersionsKeepTheGreaterPath) {
    folders({".config/JetBrains/IntelliJIdea2023.2", ".config/JetBrains/IntelliJIdea2023.2-old"});
    // Both names carry version 2023.2, so the greater path wins. The path with "-old" is the
    // longer of two that start alike and so the greater, which leaves the plain folder to be
    // offered.
    EXPECT_EQ(ruleIds(),
              (std::vector<std::string>{"editors.jetbrains-old.config/IntelliJIdea2023.2"}));
}

TEST_F(LinuxIDEScanCatalogTest, FamilyRootsThatAreLinksGiveNothing) {
    folders({"real/IntelliJIdea2023.2", "real/IntelliJIdea2024.1", ".config"});
    // The link leads to two versions of one product inside home, enough for a rule, so the empty
    // answer shows that the root check refuses the link itself.
    home.symlink(home.path("real"), ".config/JetBrains");
    EXPECT_TRUE(ruleIds().empty());
}

TEST_F(LinuxIDEScanCatalogTest, AllFamiliesSortedById) {
    folders({"Android/Sdk/platforms/android-1", "Android/Sdk/platforms/android-2",
             "Android/Sdk/platforms/android-3",
             "Android/Sdk/system-images/android-33/default/x86_64",
             "Android/Sdk/system-images/android-34/default/x86_64",
             ".local/share/JetBrains/Toolbox/apps/IDEA-U/1.0/bin",
             ".local/share/JetBrains/Toolbox/apps/IDEA-U/2.0/bin", ".config/JetBrains/CLion2022.1",
             ".config/JetBrains/CLion2023.1"});
    // The settings rule stands before the Toolbox rule although the Toolbox folders are scanned
    // first, which shows that the order comes from the final sort.
    EXPECT_EQ(ruleIds(), (std::vector<std::string>{
                             "android.components.platforms/android-1",
                             "android.sysimages.default/x86_64/android-33",
                             "editors.jetbrains-old.config/CLion2022.1",
                             "editors.jetbrains-old.toolbox/IDEA-U/1.0",
                         }));
    // Unchanged disk, unchanged answer.
    EXPECT_EQ(ruleIds(), ruleIds());
}

}  // namespace
}  // namespace quorvel
