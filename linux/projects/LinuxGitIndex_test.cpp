#include "linux/projects/LinuxGitIndex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

void git(const std::string& folder, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-C", folder};
    all.insert(all.end(), args.begin(), args.end());
    auto run = testing::runProgram("git", all);
    ASSERT_TRUE(run.exitedWith(0)) << run.err;
}

TEST(LinuxGitIndex, IsTheIndexFileOfTheRepositorysOwnGitDirectory) {
    TempHome home;
    home.env().set("GIT_CONFIG_NOSYSTEM", "1");
    const std::string repository = home.mkdirs("app");
    home.write("app/package.json", "{}");
    home.write("app/build/keep.txt", "kept");
    git(repository, {"init", "-q"});
    // A repository nothing was added to has no index yet.
    EXPECT_EQ(LinuxGitIndex::of(repository), std::nullopt);
    EXPECT_EQ(LinuxGitIndex::of(home.path("nowhere")), std::nullopt);

    git(repository, {"add", "package.json"});
    const auto added = LinuxGitIndex::of(repository);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->gitDirectory, repository + "/.git");
    EXPECT_EQ(LinuxGitIndex::of(repository), added) << "unchanged, the same";
    // Git replaces the index when it changes it; a listing that changes
    // nothing leaves it.
    ASSERT_TRUE(testing::runProgram("git", {"-C", repository, "ls-files", "-z"}).exitedWith(0));
    EXPECT_EQ(LinuxGitIndex::of(repository), added);
    git(repository, {"add", "build/keep.txt"});
    const auto grown = LinuxGitIndex::of(repository);
    ASSERT_TRUE(grown);
    EXPECT_NE(grown, added);

    // A ".git" file names the Git directory, relative to its own folder or
    // absolute; one that names nothing usable has no index.
    struct Case {
        std::string text;
        bool found;
    };
    const std::string linked = home.mkdirs("linked");
    for (const auto& c : std::vector<Case>{
             {"gitdir: ../app/.git\n", true},
             {"gitdir: " + repository + "/.git", true},
             {"gitdir: ../missing\n", false},
             {"gitdir:\n", false},
             {repository + "/.git\n", false},
         }) {
        home.write("linked/.git", c.text);
        const auto index = LinuxGitIndex::of(linked);
        EXPECT_EQ(index.has_value(), c.found) << c.text;
        if (index) {
            EXPECT_EQ(index->gitDirectory, repository + "/.git");
            EXPECT_EQ(index->inode, grown->inode);
        }
    }

    // Git told by the environment to read another index or folder.
    for (const char* variable : {"GIT_DIR", "GIT_INDEX_FILE", "GIT_WORK_TREE"}) {
        home.env().set(variable, repository + "/.git/index");
        EXPECT_EQ(LinuxGitIndex::of(repository), std::nullopt) << variable;
        home.env().unset(variable);
    }
}

}  // namespace
}  // namespace quorvel
