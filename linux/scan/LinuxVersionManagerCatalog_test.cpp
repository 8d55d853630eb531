/*
 * Exercises the stale-version rules against a temporary home folder that each test fills with
 * install folders, alias files, version files and links. A test lays out the disk, asks the
 * catalog for its rules and compares ids, patterns or summaries. Because the rules are computed
 * from the disk on every call, several tests change one file or link and simply ask again. Exact
 * id lists check three things at once: what is offered, what is kept and the sorted order.
 */
#include "linux/scan/LinuxVersionManagerCatalog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

// GoogleTest builds a new fixture object for each test, so the home folder and what was written
// into it do not carry over to the next one.
class LinuxVersionManagerCatalogTest : public ::testing::Test {
protected:
    // Paths are relative to the temporary home. Empty folders are enough here: a version counts as
    // installed by its folder name, without any program inside.
    void folders(std::initializer_list<const char*> relatives) {
        for (const char* relative : relatives) {
            home.mkdirs(relative);
        }
    }
    // Keeps the order the catalog returned, so comparing with an Ids list fails on a wrong sort as
    // well as on a wrong set.
    std::vector<std::string> ruleIds() {
        std::vector<std::string> out;
        for (const auto& rule : LinuxVersionManagerCatalog::rules(home.home())) {
            out.push_back(rule.id);
        }
        return out;
    }

    testing::TempHome home;
};

using Ids = std::vector<std::string>;

TEST_F(LinuxVersionManagerCatalogTest, NothingInstalledGivesNoRules) {
    EXPECT_TRUE(ruleIds().empty());
}

TEST_F(LinuxVersionManagerCatalogTest, OffersOlderNvmInstallWithItsReinstallCommand) {
    // With no default alias only the newest is kept: 20.11.1 stays and 18.17.0 is the single rule.
    folders({".nvm/versions/node/v18.17.0", ".nvm/versions/node/v20.11.1"});
    auto rules = LinuxVersionManagerCatalog::rules(home.home());
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].id, "versions.stale.nvm.node.18.17.0");
    EXPECT_EQ(rules[0].tool, "Version Managers");
    EXPECT_EQ(rules[0].name, "nvm node 18.17.0");
    EXPECT_EQ(rules[0].summary,
              "Older node install under nvm; reinstall with nvm install 18.17.0. The newest and "
              "current versions are never offered.");
    // The id and the name drop the leading "v", but the pattern must keep it, since it has to
    // match the real folder.
    EXPECT_EQ(rules[0].patterns, Ids{home.path(".nvm/versions/node/v18.17.0")});
    // An offered version can be cleaned, yet it starts unselected, so removing it takes a choice
    // by the user.
    EXPECT_FALSE(rules[0].defaultSelected);
    EXPECT_TRUE(rules[0].isActionable);
}

TEST_F(LinuxVersionManagerCatalogTest, NvmDefaultAliasKeepsTheVersionInUse) {
    // Two installs share major 18 on purpose. A resolved alias offers everything but its target
    // and 20.11.1, while the fallback keeps 16.20.2, 18.19.1 and 20.11.1 and offers only 18.17.0,
    // so the two outcomes can be told apart.
    folders({".nvm/versions/node/v16.20.2", ".nvm/versions/node/v18.17.0",
             ".nvm/versions/node/v18.19.1", ".nvm/versions/node/v20.11.1"});
    home.write(".nvm/alias/lts/iron", "v20.11.1\n");
    home.write(".nvm/alias/lts/hydrogen", "v18.17.0\n");
    home.write(".nvm/alias/lts/*", "lts/iron\n");
    // An alias may lead to a partial version: work gives 18.19, which then matches 18.19.1.
    home.write(".nvm/alias/work", "18.19\n");
    struct Case {
        const char* alias;
        Ids offered;
    };
    const Case cases[] = {
        {"v18.17.0\n", {"versions.stale.nvm.node.16.20.2", "versions.stale.nvm.node.18.19.1"}},
        // A partial version: the highest install it matches is the one in use.
        {"18", {"versions.stale.nvm.node.16.20.2", "versions.stale.nvm.node.18.17.0"}},
        {"18.17", {"versions.stale.nvm.node.16.20.2", "versions.stale.nvm.node.18.19.1"}},
        // Aliases are followed through nvm's own alias files.
        {"lts/hydrogen", {"versions.stale.nvm.node.16.20.2", "versions.stale.nvm.node.18.19.1"}},
        {"lts/*",
         {"versions.stale.nvm.node.16.20.2", "versions.stale.nvm.node.18.17.0",
          "versions.stale.nvm.node.18.19.1"}},
        {"work", {"versions.stale.nvm.node.16.20.2", "versions.stale.nvm.node.18.17.0"}},
        // Unknown which version is meant: the newest of every major line stays.
        {"lts/argon", {"versions.stale.nvm.node.18.17.0"}},
        {"19", {"versions.stale.nvm.node.18.17.0"}},
        {"../../../etc/passwd", {"versions.stale.nvm.node.18.17.0"}},
    };
    // Only the default alias changes between cases. The last three lead nowhere: lts/argon has no
    // alias file, 19 matches no install, and the path that climbs out of the alias folder names no
    // version.
    for (const auto& c : cases) {
        home.write(".nvm/alias/default", c.alias);
        EXPECT_EQ(ruleIds(), c.offered) << c.alias;
    }
}

TEST_F(LinuxVersionManagerCatalogTest, FnmOffersTheInstallationFolderAndReadsLinkedAliases) {
    folders({".local/share/fnm/node-versions/v18.17.0/installation",
             ".local/share/fnm/node-versions/v20.0.0/installation",
             ".local/share/fnm/node-versions/v21.1.0/installation"});
    // No alias exists yet, so 18.17.0 and 20.0.0 are both offered beside the newest, 21.1.0.
    auto rules = LinuxVersionManagerCatalog::rules(home.home());
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].id, "versions.stale.fnm.node.18.17.0");
    EXPECT_EQ(rules[0].patterns,
              Ids{home.path(".local/share/fnm/node-versions/v18.17.0/installation")});
    EXPECT_EQ(rules[0].summary,
              "Older node install under fnm; reinstall with fnm install 18.17.0. The newest and "
              "current versions are never offered.");

    // fnm keeps its default as a link to the version's installation folder.
    home.mkdirs(".local/share/fnm/aliases");
    // The link ends in "installation", so the version has to come from the folder above it. With
    // 20.0.0 in use and 21.1.0 the newest, one rule is left.
    home.symlink(home.path(".local/share/fnm/node-versions/v20.0.0/installation"),
                 ".local/share/fnm/aliases/default");
    EXPECT_EQ(ruleIds(), Ids{"versions.stale.fnm.node.18.17.0"});
}

TEST_F(LinuxVersionManagerCatalogTest, FnmRootsNeverOfferTheSameVersionTwice) {
    // The newest is chosen across both roots: 19.0.0 leads its own root but is older than 20.0.0
    // in the other, so it is offered.
    folders({".fnm/node-versions/v18.0.0", ".fnm/node-versions/v19.0.0",
             ".local/share/fnm/node-versions/v18.0.0", ".local/share/fnm/node-versions/v20.0.0"});
    auto rules = LinuxVersionManagerCatalog::rules(home.home());
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].id, "versions.stale.fnm.node.18.0.0");
    // 18.0.0 lies in both roots but gives one rule, whose pattern names the .fnm copy alone.
    EXPECT_EQ(rules[0].patterns, Ids{home.path(".fnm/node-versions/v18.0.0")});
    EXPECT_EQ(rules[1].id, "versions.stale.fnm.node.19.0.0");
}

TEST_F(LinuxVersionManagerCatalogTest, ToolVersionsFileNamesTheCurrentAsdfAndMiseVersions) {
    folders({".asdf/installs/nodejs/18.17.0", ".asdf/installs/nodejs/20.0.0",
             ".asdf/installs/python/3.11.4", ".asdf/installs/python/3.12.1",
             ".asdf/installs/python/3.10.0", ".local/share/mise/installs/go/1.21.0",
             ".local/share/mise/installs/go/1.22.1", ".mise/installs/go/1.21.0",
             ".mise/installs/go/1.20.0"});
    // Only the second field counts: python 3.11.4 is in use, while 3.10.0 in the third field is
    // still offered. Both nodejs installs stay, one as current and one as newest, and the line
    // with a single field is ignored.
    home.write(".tool-versions", "nodejs 18.17.0\npython  v3.11.4 3.10.0\nbroken\n");
    auto rules = LinuxVersionManagerCatalog::rules(home.home());
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].id, "versions.stale.asdf.python.3.10.0");
    EXPECT_EQ(rules[0].summary,
              "Older python install under asdf; reinstall with asdf install python 3.10.0. The "
              "newest and current versions are never offered.");
    EXPECT_EQ(rules[1].id, "versions.stale.mise.go.1.20.0");
    EXPECT_EQ(rules[1].patterns, Ids{home.path(".mise/installs/go/1.20.0")});
    EXPECT_EQ(rules[2].id, "versions.stale.mise.go.1.21.0");
    // 1.21.0 is in both mise roots; the rule takes the copy under .local/share, and 1.20.0 shows
    // that .mise is read too.
    EXPECT_EQ(rules[2].patterns, Ids{home.path(".local/share/mise/installs/go/1.21.0")});
    EXPECT_NE(rules[2].summary.find("mise install go@1.21.0"), std::string::npos);
}

TEST_F(LinuxVersionManagerCatalogTest, PyenvAndRbenvReadTheirVersionFiles) {
    folders({".pyenv/versions/3.9.18", ".pyenv/versions/3.10.0", ".pyenv/versions/3.8.1",
             ".pyenv/versions/shims", ".pyenv/versions/plugins", ".rbenv/versions/3.2.2",
             ".rbenv/versions/3.3.0", ".rbenv/versions/v"});
    // The first line that is not blank decides, trimmed: 3.8.1 is in use and 3.9.18 below it is
    // not. 3.10.0 stays as the newest because parts compare as numbers, 10 above 9.
    home.write(".pyenv/version", "\n  3.8.1  \n3.9.18\n");
    home.write(".rbenv/version", "3.3.0");
    EXPECT_EQ(ruleIds(),
              (Ids{"versions.stale.pyenv.python.3.9.18", "versions.stale.rbenv.ruby.3.2.2"}));

    // A first line of blanks is not the version: the one below it is in use.
    home.write(".pyenv/version", " \n3.9.18");
    home.write(".rbenv/version", "\t \r\n3.2.2\n");
    // Now 3.9.18 is in use and 3.8.1 is offered. Both rbenv versions stay, 3.2.2 as current and
    // 3.3.0 as newest.
    EXPECT_EQ(ruleIds(), (Ids{"versions.stale.pyenv.python.3.8.1"}));
}

TEST_F(LinuxVersionManagerCatalogTest, SdkmanCurrentLinkAndEqualVersions) {
    // Here kotlin's "current" is a real folder rather than a link: it is neither offered nor taken
    // for a version. The maven pair has equal numbers, and the tie keeps 3.9.0-b.
    folders({".sdkman/candidates/java/17.0.2-tem", ".sdkman/candidates/java/21.0.1-tem",
             ".sdkman/candidates/kotlin/1.9.0", ".sdkman/candidates/kotlin/2.0.0",
             ".sdkman/candidates/kotlin/current", ".sdkman/candidates/maven/3.9.0-a",
             ".sdkman/candidates/maven/3.9.0-b"});
    // The target is relative to the link's folder. It keeps 17.0.2-tem beside the newest,
    // 21.0.1-tem, so java gives no rule.
    home.symlink("17.0.2-tem", ".sdkman/candidates/java/current");
    auto rules = LinuxVersionManagerCatalog::rules(home.home());
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].id, "versions.stale.sdkman.kotlin.1.9.0");
    EXPECT_EQ(rules[1].id, "versions.stale.sdkman.maven.3.9.0-a");
    EXPECT_NE(rules[1].summary.find("sdk install maven 3.9.0-a"), std::string::npos);
}

TEST_F(LinuxVersionManagerCatalogTest, LinksHiddenFoldersAndOutsideRootsAreNeverInstalls) {
    // 3.12.0 is the only real pyenv install. Counting the hidden 3.7.0 or the linked 3.6.0 would
    // offer it as an older one.
    folders({".pyenv/versions/3.12.0", ".pyenv/versions/.3.7.0", "elsewhere/3.6.0",
             "real-rbenv/1.0.0", "real-rbenv/2.0.0", ".rbenv"});
    home.symlink(home.path("elsewhere/3.6.0"), ".pyenv/versions/3.6.0");
    // Here the versions folder itself is a link. Following it would offer 1.0.0, even though its
    // target lies inside the home.
    home.symlink(home.path("real-rbenv"), ".rbenv/versions");
    testing::TempHome outside;
    outside.mkdirs("installs/node/1.0.0");
    outside.mkdirs("installs/node/2.0.0");
    home.mkdirs(".asdf");
    // The same for a link that leaves the home: 1.0.0 in the other folder must not show up.
    home.symlink(outside.path("installs"), ".asdf/installs");
    EXPECT_TRUE(ruleIds().empty());
}

TEST_F(LinuxVersionManagerCatalogTest, NumberedVersionsAreNewerThanUnnumberedOnes) {
    // A name without numbers ranks below numbered ones, so "system" is offered. Of 20 and 20.0.0
    // the longer counts as newer.
    folders({".pyenv/versions/system", ".pyenv/versions/3.10.0", ".pyenv/versions/3.9.18",
             ".rbenv/versions/20", ".rbenv/versions/20.0.0"});
    EXPECT_EQ(ruleIds(),
              (Ids{"versions.stale.pyenv.python.3.9.18", "versions.stale.pyenv.python.system",
                   "versions.stale.rbenv.ruby.20"}));
}

}  // namespace
}  // namespace quorvel
