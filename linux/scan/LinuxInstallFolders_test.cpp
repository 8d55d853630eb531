/*
 * Checks version parsing and ordering on literal labels, then the folder listing and the home test
 * on a directory tree built by TempHome. The tree holds one link inside the listed root and
 * another standing for the root itself, because the listing has to refuse both.
 */
#include "linux/scan/LinuxInstallFolders.hpp"

#include <gtest/gtest.h>

#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using Version = LinuxInstallFolders::Version;

TEST(LinuxInstallFolders, ParsesTheNumberRunsOfAFolderName) {
    struct Case {
        const char* label;
        Version version;
    };
    const Case cases[] = {
        {"android-34", {34}},
        {"34.0.0", {34, 0, 0}},
        {"IntelliJIdea2023.2", {2023, 2}},
        {"17.0.2-tem", {17, 0, 2}},
        {"latest", {}},
        {"lts-hydrogen", {}},
        {"", {}},
        // Non-ASCII numerals end a run and are dropped with it.
        {"r\u0661\u0662-9", {9}},         // Arabic-Indic digits
        {"x1\u00B2y7", {7}},              // a superscript joins the run of 1
        {"99999999999999999999.5", {5}},  // overflow
        {"\xff"
         "12",
         {12}},  // invalid UTF-8 is no numeral
    };
    for (const auto& c : cases) {
        // The label is streamed so that a failure names its case, since all of them run in one
        // loop.
        EXPECT_EQ(LinuxInstallFolders::parseVersion(c.label), c.version) << c.label;
    }
}

TEST(LinuxInstallFolders, OrdersVersionsElementByElement) {
    // Compared as numbers, 9 is below 10; as text, "3.10.0" would sort before "3.9.18".
    EXPECT_LT(LinuxInstallFolders::compare({3, 9, 18}, {3, 10, 0}), 0);
    EXPECT_LT(LinuxInstallFolders::compare({20}, {20, 0, 0}), 0);
    EXPECT_LT(LinuxInstallFolders::compare({}, {0}), 0);
    EXPECT_EQ(LinuxInstallFolders::compare({1, 2}, {1, 2}), 0);
    EXPECT_GT(LinuxInstallFolders::compare({34, 10}, {34}), 0);
}

TEST(LinuxInstallFolders, ListsOnlyRealVisibleFoldersByName) {
    testing::TempHome home;
    home.mkdirs("root/b");
    // Created after b, so the order expected below is not the order of creation.
    home.mkdirs("root/a");
    home.mkdirs("root/.hidden");
    home.write("root/file", "x");
    home.mkdirs("elsewhere");
    home.symlink(home.path("elsewhere"), "root/link");
    home.symlink(home.path("root"), "rootlink");

    auto listed = LinuxInstallFolders::listDirectories(home.path("root"));
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (std::vector<std::string>{home.path("root/a"), home.path("root/b")}));
    EXPECT_FALSE(LinuxInstallFolders::listDirectories(home.path("rootlink")));
    EXPECT_FALSE(LinuxInstallFolders::listDirectories(home.path("missing")));
    EXPECT_FALSE(LinuxInstallFolders::listDirectories(home.path("root/file")));
}

TEST(LinuxInstallFolders, InsideHomeComparesResolvedPaths) {
    testing::TempHome home;
    home.mkdirs("inside");
    home.symlink("/tmp", "out");
    EXPECT_TRUE(LinuxInstallFolders::isInsideHome(home.home(), home.path("inside")));
    // Neither component exists, so only the part up to home can be resolved, yet the path still
    // counts as inside.
    EXPECT_TRUE(LinuxInstallFolders::isInsideHome(home.home(), home.path("not-yet/there")));
    EXPECT_FALSE(LinuxInstallFolders::isInsideHome(home.home(), home.home()));
    // The link makes this /tmp/x, although its spelling starts with home.
    EXPECT_FALSE(LinuxInstallFolders::isInsideHome(home.home(), home.path("out/x")));
    // The first .. returns to home and the second leaves it.
    EXPECT_FALSE(LinuxInstallFolders::isInsideHome(home.home(), home.path("inside/../..")));
}

}  // namespace
}  // namespace quorvel
