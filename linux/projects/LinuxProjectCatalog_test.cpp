/*
 * Checks the rules made for project artifacts and for folders the user has chosen. The project
 * tests build small project trees in a temporary home and compare whole rules, including the
 * effect of a running process and the trace and timing lines. The custom folder tests pin the id
 * format and which entries of a list become rules.
 */
#include <gtest/gtest.h>

#include "linux/projects/LinuxCustomFolderCatalog.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "tests/support/BackgroundProcess.hpp"
#include "tests/support/ProjectTree.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::BackgroundOptions;
using testing::BackgroundProcess;
using testing::ProjectTree;
using testing::TempHome;
using Paths = std::vector<std::string>;

TEST(LinuxProjectCatalog, OneRulePerArtifactWithItsSafetyReason) {
    TempHome home;
    ProjectTree tree(home);
    BackgroundOptions inside;
    inside.workingFolder = tree.beta;
    // Runs in beta alone, so one of the two rules is refused while the other stays actionable.
    BackgroundProcess cargo(testing::copyOfSleep(home.path("bin"), "cargo"), {"60"}, inside);
    ASSERT_TRUE(cargo.waitForName("cargo"));

    auto rules = LinuxProjectCatalog::rules(home.home(), {}, {});
    ASSERT_EQ(rules.size(), 2u);
    // Rules come in path order, which puts alpha's node_modules before beta's target.
    const FileScanRule& modules = rules[0];
    EXPECT_EQ(modules.id, "project." + tree.alphaModules());
    EXPECT_EQ(modules.tool, "Project Artifacts");
    EXPECT_EQ(modules.name, "node_modules");
    // Without a skip reason the summary is the rebuild hint; the refused rule below shows its
    // reason there.
    EXPECT_EQ(modules.summary,
              "Run the project's package manager install command (npm, pnpm, Yarn or Bun).");
    EXPECT_EQ(modules.patterns, Paths{tree.alphaModules()});
    EXPECT_FALSE(modules.defaultSelected);
    EXPECT_TRUE(modules.isActionable);
    EXPECT_EQ(modules.projectArtifact,
              ProjectArtifact(tree.alphaModules(), tree.alpha, tree.alpha));

    const FileScanRule& target = rules[1];
    EXPECT_EQ(target.id, "project." + tree.betaTarget());
    EXPECT_EQ(target.summary, "Development process cargo is running in this project.");
    EXPECT_FALSE(target.isActionable);
    EXPECT_FALSE(target.defaultSelected);

    // Excluded folders are left out.
    EXPECT_EQ(LinuxProjectCatalog::rules(home.home(), {}, {tree.alpha}).size(), 1u);
}

TEST(LinuxProjectCatalog, ConfiguredRootsAndEmptyRuns) {
    TempHome home;
    std::string trace = home.path("trace.log");
    std::string timing = home.path("timing.log");
    home.env().set("QUORVEL_TRACE_LOG", trace);
    home.env().set("QUORVEL_SCAN_TIMING", timing);
    // The home holds no projects and the empty string adds no root, yet the notes and timing lines
    // must still be written.
    EXPECT_TRUE(LinuxProjectCatalog::rules(home.home(), "").empty());
    std::string notes = testing::readFile(trace);
    for (const char* label : {"project-rules tid=", "activity tid=", "git-roots tid="}) {
        EXPECT_NE(notes.find(label), std::string::npos) << notes;
    }
    std::string times = testing::readFile(timing);
    EXPECT_NE(times.find("git-protection projects=0 "), std::string::npos) << times;
    // The leading newline requires an earlier line in the file: the Git pass reports its time
    // before the whole run does.
    EXPECT_NE(times.find("\nproject-rules "), std::string::npos) << times;

    std::string code = home.mkdirs("elsewhere/code");
    home.write("elsewhere/code/site/package.json", "{}");
    home.mkdirs("elsewhere/code/site/dist");
    // This folder is found only because it is passed as the configured root; the same home gave no
    // rules above.
    auto rules = LinuxProjectCatalog::rules(home.home(), code);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].name, "dist");
    EXPECT_EQ(rules[0].summary,
              "Run the project's usual build or test command to regenerate these files.");
}

TEST(LinuxCustomFolderCatalog, IdsKeepShortPathsWholeAndTellLongOnesApart) {
    // The id is "custom." and the path's bytes in hexadecimal: "/" gives 2f, "h" gives 68.
    EXPECT_EQ(LinuxCustomFolderCatalog::id("/home/a/x"), "custom.2f686f6d652f612f78");
    std::string exactly24 = "/home/alice/Downloads/ab";
    ASSERT_EQ(exactly24.size(), 24u);
    std::string hex24 = LinuxCustomFolderCatalog::id(exactly24);
    // 24 bytes is the longest path kept whole: 7 characters of "custom." and 2 x 24 = 48 digits,
    // 55 in all.
    EXPECT_EQ(hex24.size(), 7u + 48u);

    std::string a = LinuxCustomFolderCatalog::id("/home/alice/Downloads/old-stuff");
    std::string b = LinuxCustomFolderCatalog::id("/home/alice/Downloads/old-videos");
    EXPECT_EQ(a.substr(0, 55), b.substr(0, 55));
    // Longer paths are cut after 24 bytes, here "/home/alice/Downloads/ol", so both share those 55
    // characters and differ only in the hash that follows.
    EXPECT_EQ(a.substr(0, 55), LinuxCustomFolderCatalog::id("/home/alice/Downloads/ol"));
    EXPECT_NE(a, b);
    // "-" and the FNV-1a-64 of the whole path, 16 digits.
    EXPECT_EQ(a.size(), 55u + 1u + 16u);
    EXPECT_EQ(a[55], '-');
    EXPECT_EQ(LinuxCustomFolderCatalog::id("/home/alice/Downloads/old-stuff"), a);
    // Pins one complete id, so a change to the cut or the hash shows up here.
    EXPECT_EQ(a, "custom.2f686f6d652f616c6963652f446f776e6c6f6164732f6f6c-67f2d1c6c44a3211");
}

TEST(LinuxCustomFolderCatalog, OnlyExistingFoldersInsideTheHomeOnce) {
    TempHome home;
    std::string old = home.mkdirs("Downloads/old");
    home.mkdirs("cache");
    home.mkdirs("real/media");
    home.symlink(home.path("real"), "linked-parent");
    home.symlink(old, "old-link");
    home.write("notes.txt", "");
    std::string outside = home.root() + "/outside";
    testing::makeFolders(outside);
    home.symlink(outside, "to-outside");

    // Twelve entries leave two rules. "~/cache" and "cache" give none although the folder exists,
    // as neither is an absolute path. The file, the home itself, the missing folder and both ways
    // to the outside folder drop out too. White space and the final slash around old are removed,
    // and repeated ways to old or real/media add no further rule.
    auto rules = LinuxCustomFolderCatalog::rules(
        {
            "~/cache",
            "cache",
            home.path("old-link"),
            home.path("notes.txt"),
            home.home(),
            outside,
            home.path("to-outside"),
            home.path("missing"),
            " " + old + "/\n",
            old,
            home.path("real/media"),
            home.path("linked-parent/media"),
        },
        home.home());
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].id, LinuxCustomFolderCatalog::id(old));
    EXPECT_EQ(rules[0].tool, "Custom Folders");
    EXPECT_EQ(rules[0].name, "old");
    EXPECT_EQ(rules[0].summary,
              "User-selected folder. Review its contents before deleting; it is never selected by "
              "default.");
    EXPECT_EQ(rules[0].patterns, Paths{old});
    EXPECT_FALSE(rules[0].defaultSelected);
    EXPECT_TRUE(rules[0].isActionable);
    EXPECT_FALSE(rules[0].projectArtifact);
    // The path through linked-parent leads to the same folder, so just the real path is listed.
    EXPECT_EQ(rules[1].patterns, Paths{home.path("real/media")});
}

}  // namespace
}  // namespace quorvel
