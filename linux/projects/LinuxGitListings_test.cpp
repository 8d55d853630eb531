#include "linux/projects/LinuxGitListings.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "linux/base/LinuxProcess.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using Listings = LinuxGitListings;

LinuxGitIndex indexAt(std::uint64_t inode) {
    return {"/work/app/.git",         2049, 11, 2049, inode, 4096, 1'700'000'000'123'456'789,
            1'700'000'001'000'000'000};
}

Listings::Table twoRepositories() {
    Listings::Table table;
    table["/work/app"] = {"/usr/bin/git", "/work/app", indexAt(12), {"build", "node_modules"}};
    // A project two folders below its repository's root, read through the same index.
    table["/work/app/packages/web"] = {"/usr/bin/git", "/work/app", indexAt(12), {}};
    // The highest inode a file system may give.
    table["/srv/lib"] = {"/usr/bin/git", "/srv/lib", indexAt(18'446'744'073'709'551'615u), {}};
    return table;
}

TEST(LinuxGitListings, AFileReadsBackOnlyAsWrittenForItsHome) {
    const std::string home = "/home/ada";
    const Listings::Table table = twoRepositories();
    const auto text = Listings::serialize(table, home);
    ASSERT_TRUE(text);
    EXPECT_EQ(Listings::parse(*text, home), table);
    EXPECT_EQ(Listings::parse(*text, "/home/bob"), std::nullopt) << "another home's file";
    EXPECT_EQ(Listings::parse(Listings::serialize({}, home).value(), home), Listings::Table{});

    // Whatever was not written here counts as no file at all.
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string changed = *text;
        const auto at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? changed : changed.replace(at, from.size(), to);
    };
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"empty", ""},
        {"not JSON", "git listings"},
        {"cut short", text->substr(0, text->size() / 2)},
        {"another version", edited("\"version\":1", "\"version\":2")},
        {"no version", edited("\"version\":1", "\"release\":1")},
        {"a negative inode", edited("\"inode\":12", "\"inode\":-12")},
        {"an inode as text", edited("\"inode\":12", "\"inode\":\"12\"")},
        {"a size as a fraction", edited("\"size\":4096", "\"size\":4096.5")},
        {"a relative project",
         edited("{\"path\":\"/work/app\",\"tracked\"", "{\"path\":\"work/app\",\"tracked\"")},
        {"a relative Git directory", edited("\"/work/app/.git\"", "\"work/app/.git\"")},
        {"a name no artifact folder has", edited("\"node_modules\"", "\"src\"")},
        {"a path in a name", edited("\"node_modules\"", "\"node_modules/left-pad\"")},
        {"names not a list", edited("[\"build\",\"node_modules\"]", "\"build\"")},
        {"a project given twice",
         edited("{\"path\":\"/work/app/packages/web\"", "{\"path\":\"/work/app\"")},
        {"no repositories", edited("\"repositories\"", "\"repos\"")},
    };
    for (const auto& [what, bad] : broken) {
        EXPECT_EQ(Listings::parse(bad, home), std::nullopt) << what;
    }
}

TEST(LinuxGitListings, WritesWholeRepositoriesWithinItsBoundAndOnlyUTF8) {
    const std::string home = "/home/ada";
    Listings::Table table = twoRepositories();
    table["/work/bad\xff"] = {"/usr/bin/git", "/work/bad\xff", indexAt(30), {"target"}};
    const auto all = Listings::serialize(table, home);
    ASSERT_TRUE(all);
    EXPECT_TRUE(text::isValidUtf8(*all));
    auto read = Listings::parse(*all, home);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 3u) << "a path that is not UTF-8 is asked again";
    EXPECT_EQ(read->count("/work/bad\xff"), 0u);

    // Too little room for both repositories: one goes whole, with both of its projects.
    const auto bounded = Listings::serialize(table, home, all->size() - 50);
    ASSERT_TRUE(bounded);
    EXPECT_LE(bounded->size(), all->size() - 50);
    read = Listings::parse(*bounded, home);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 1u);
    EXPECT_EQ(read->count("/srv/lib"), 1u);
    // Unless the other holds a project the program used: that one goes first.
    read = Listings::parse(
        Listings::serialize(table, home, all->size() - 50, {"/work/app/packages/web"}).value(),
        home);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 2u);
    EXPECT_EQ(read->count("/work/app"), 1u);
    EXPECT_EQ(Listings::serialize(table, "/home/\xff"), std::nullopt);
}

struct CountingGit {
    std::string log;
    testing::FakeToolFolder tools;

    explicit CountingGit(const TempHome& home)
        : log(home.root() + "/git-calls"), tools(home.root() + "/counting-bin") {
        const auto real = LinuxProcess::executable("git");
        EXPECT_TRUE(real);
        tools.add("git",
                  "echo \"$*\" >> '" + log + "'\nexec '" + real.value_or("git") + "' \"$@\"");
    }
    // The projects git was run in since the last call.
    std::vector<std::string> projects() {
        std::vector<std::string> out;
        std::error_code missing;
        if (!std::filesystem::exists(log, missing)) {
            return out;
        }
        for (const auto& line : testing::lines(testing::readFile(log))) {
            // "-c core.fsmonitor=false -C <project> ls-files -z"
            const auto from = line.find("-C ") + 3;
            out.push_back(line.substr(from, line.rfind(" ls-files") - from));
        }
        testing::writeFile(log, "");
        std::sort(out.begin(), out.end());  // asked several at a time
        return out;
    }
};

// The real git, never the counting one.
void git(const std::string& folder, const std::vector<std::string>& args) {
    static const std::string real = LinuxProcess::executable("git").value_or("git");
    std::vector<std::string> all{"-C", folder};
    all.insert(all.end(), args.begin(), args.end());
    auto run = testing::runProgram(real, all);
    ASSERT_TRUE(run.exitedWith(0)) << run.err;
}

// A run of a program: what it kept is gone, its checks read the home's file
// and write back what they learnt.
LinuxDevelopmentActivity::GitProtection aRun(const TempHome& home,
                                             const std::vector<ProjectArtifact>& artifacts) {
    LinuxDevelopmentActivity::forgetTrackedListings();
    Listings::load(home.home());
    auto protection = LinuxDevelopmentActivity::gitProtection(artifacts);
    Listings::save(home.home());
    return protection;
}

TEST(LinuxGitListings, GitIsAskedAgainOnlyWhereTheFileOrTheIndexNoLongerAnswers) {
    TempHome home;
    home.env().set("GIT_CONFIG_NOSYSTEM", "1");
    std::vector<ProjectArtifact> artifacts;
    std::vector<std::string> projects;
    for (const std::string name : {"alpha", "beta"}) {
        const std::string project = home.mkdirs("Projects/" + name);
        home.write("Projects/" + name + "/package.json", "{}");
        home.write("Projects/" + name + "/node_modules/dep/index.js", "x");
        git(project, {"init", "-q"});
        git(project, {"add", "package.json"});
        artifacts.emplace_back(project + "/node_modules", project, project);
        projects.push_back(project);
    }
    CountingGit counted(home);
    const std::string file = Listings::filePath(home.home());
    EXPECT_TRUE(paths::isInside(file, home.root()));
    aRun(home, {});
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing to keep, no file";

    EXPECT_EQ(aRun(home, artifacts).tracked.size(), 2u);
    EXPECT_EQ(counted.projects(), projects);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(paths::parent(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const std::string written = testing::readFile(file);

    // Nothing changed: no git, and the file is left as it was.
    const auto again = aRun(home, artifacts);
    EXPECT_EQ(counted.projects(), std::vector<std::string>{});
    EXPECT_EQ(again.tracked.at(projects[0]), std::set<std::string>{});
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const auto unchangedInode = st.st_ino;
    aRun(home, artifacts);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, unchangedInode) << "rewritten though no answer changed";

    // A file that does not answer is no file: every repository is asked again.
    for (const std::string& bad :
         {std::string("{\"version\":1"), written.substr(1), std::string()}) {
        testing::writeFile(file, bad);
        aRun(home, artifacts);
        EXPECT_EQ(counted.projects(), projects) << bad;
        EXPECT_EQ(testing::readFile(file), written) << "written again whole";
    }
    testing::removeTree(file);
    testing::makeFolders(file);
    aRun(home, artifacts);
    EXPECT_EQ(counted.projects(), projects) << "a folder in the file's place";
    testing::removeTree(file);
    aRun(home, artifacts);
    counted.projects();

    // A tracked file under one project's artifact: its repository alone is asked.
    git(projects[0], {"add", "-f", "node_modules/dep/index.js"});
    const auto added = aRun(home, artifacts);
    EXPECT_EQ(counted.projects(), std::vector<std::string>{projects[0]});
    EXPECT_EQ(added.tracked.at(projects[0]), std::set<std::string>{"node_modules"});
    EXPECT_EQ(aRun(home, artifacts).tracked.at(projects[0]), std::set<std::string>{"node_modules"});
    EXPECT_EQ(counted.projects(), std::vector<std::string>{});

    // A repository without an index is asked every time.
    testing::removeTree(projects[1] + "/.git/index");
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(aRun(home, artifacts).tracked.at(projects[1]), std::set<std::string>{});
        EXPECT_EQ(counted.projects(), std::vector<std::string>{projects[1]}) << run;
    }
}

}  // namespace
}  // namespace quorvel
