/*
 * Builds real folder trees under a temporary home and checks what discovery makes of them. Two
 * questions are covered: when a root can be split into its child projects, and which artifacts a
 * set of roots yields. The artifact tests compare whole results, so order, owning project and
 * duplicates count as much as the paths. Splitting is read through a sorting helper because its
 * order is not fixed, while artifact lists are compared as returned.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/BuildTimingHistory.hpp"
#include "linux/projects/LinuxProjectDiscovery.hpp"
#include "tests/support/ProjectTree.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::ProjectTree;
using testing::TempHome;
using Paths = std::vector<std::string>;
using Artifacts = std::vector<ProjectArtifact>;

// Children come in listing order, which the file system decides.
std::optional<Paths> sortedChildren(const std::string& root) {
    auto children = LinuxProjectDiscovery::projectChildren(root);
    // No value means the root is not split, so it is passed on as it is and not turned into an
    // empty list.
    if (children) {
        std::sort(children->begin(), children->end());
    }
    return children;
}

TEST(LinuxProjectDiscovery, FindsTheArtifactsOfAFolderOfProjects) {
    TempHome home;
    ProjectTree tree(home);
    EXPECT_EQ(sortedChildren(tree.root), (Paths{tree.alpha, tree.beta}));

    // The same root twice, once through a link, is one root.
    home.symlink(tree.root, "projects-link");
    // Two spellings of one folder must yield two artifacts, not four, and their paths run through
    // the real folder, not the link.
    auto found = LinuxProjectDiscovery::artifacts({"~/Projects", home.path("projects-link")}, {});
    EXPECT_EQ(found, (Artifacts{
                         ProjectArtifact(tree.alphaModules(), tree.alpha, tree.alpha),
                         ProjectArtifact(tree.betaTarget(), tree.beta, tree.beta),
                     }));
    // Discovery records the build time of the Cargo target it found.
    auto timing = BuildTimingHistory::recorded(found[1], home.home());
    // An assertion, because the next line dereferences the value.
    ASSERT_TRUE(timing);
    EXPECT_DOUBLE_EQ(timing->seconds, 95.3);

    EXPECT_TRUE(LinuxProjectDiscovery::artifacts({}, {}).empty());
    // The second argument takes projects out: with beta listed, only alpha's modules remain.
    EXPECT_EQ(LinuxProjectDiscovery::artifacts({tree.root}, {tree.beta}),
              Artifacts{ProjectArtifact(tree.alphaModules(), tree.alpha, tree.alpha)});
}

TEST(LinuxProjectDiscovery, SplitsARootOnlyWhenEveryRemainingFolderIsAProject) {
    TempHome home;
    // Skipped names, links and files never decide the split.
    home.write("split/alpha/Cargo.toml", "");
    // A .git folder alone makes a project; no manifest is needed.
    home.mkdirs("split/beta/.git");
    home.mkdirs("split/.cache");
    home.mkdirs("split/node_modules");
    home.mkdirs("split/vendor");
    home.mkdirs("split/Tool.app");
    home.mkdirs("split/Backup.quorvel");
    home.write("split/notes.txt", "");
    home.write("elsewhere/app/package.json", "{}");
    // The link's target is a project, yet split/linked is missing from the expected children:
    // links are not followed.
    home.symlink(home.path("elsewhere/app"), "split/linked");
    home.mkdirs("split/gamma/App.xcworkspace");

    // self is a project in its own right, so it is not split although its only subfolder is a
    // project too.
    home.write("self/package.json", "{}");
    home.mkdirs("self/sub/.git");
    home.write("mixed/p/go.mod", "");
    // One plain folder beside the project p is enough to refuse the split.
    home.mkdirs("mixed/plain");
    // From here on nothing remains once skipped names and files are set aside, and a root with no
    // project left gives no value, not an empty list.
    home.mkdirs("hidden-only/.a");
    home.mkdirs("skipped-only/dist");
    home.write("files-only/a.txt", "");

    EXPECT_EQ(sortedChildren(home.path("split")),
              (Paths{home.path("split/alpha"), home.path("split/beta"), home.path("split/gamma")}));
    for (const char* root :
         {"self", "mixed", "hidden-only", "skipped-only", "files-only", "missing"}) {
        EXPECT_FALSE(LinuxProjectDiscovery::projectChildren(home.path(root))) << root;
    }
    EXPECT_TRUE(LinuxProjectDiscovery::isProjectDirectory(home.path("split/gamma")));
    EXPECT_FALSE(LinuxProjectDiscovery::isProjectDirectory(home.path("mixed/plain")));
}

TEST(LinuxProjectDiscovery, NestedRootsAreWalkedTogether) {
    TempHome home;
    const std::string code = home.mkdirs("a/code");
    home.write("a/code/app/package.json", "{}");
    home.mkdirs("a/code/app/node_modules");
    home.write("a/code/app/web/package.json", "{}");
    home.mkdirs("a/code/app/web/.next");
    home.write("a/code/tool/pyproject.toml", "");
    home.mkdirs("a/code/tool/.venv");
    // The inner root comes first and also lies inside the second, so app is reachable twice.
    Paths roots{code + "/app", code};
    auto found = LinuxProjectDiscovery::artifacts(roots, {});
    EXPECT_EQ(found, ProjectArtifact::discover(roots, {}));
    // One each for app, app/web and tool: overlapping roots add no duplicates. The size is
    // asserted before found[1] is read.
    ASSERT_EQ(found.size(), 3u);
    // web is the project that holds .next, while the last argument names the enclosing app; for a
    // project that is not nested the two are equal.
    EXPECT_EQ(found[1], ProjectArtifact(code + "/app/web/.next", code + "/app/web", code + "/app"));
}

TEST(LinuxProjectDiscovery, ResultIsOrderedByPathAcrossRoots) {
    TempHome home;
    // Projects named so that listing and finishing orders differ from path order.
    for (const char* project : {"z9", "a1", "m5", "B2", "c3", "x8", "d4", "y7", "e5", "f6"}) {
        home.write(std::string("one/") + project + "/package.json", "{}");
        home.mkdirs(std::string("one/") + project + "/node_modules");
        home.write(std::string("two/") + project + "/Cargo.toml", "");
        home.mkdirs(std::string("two/") + project + "/target");
    }
    // The roots are given against path order, so results merely appended root by root would fail
    // the check below.
    auto found = LinuxProjectDiscovery::artifacts({home.path("two"), home.path("one")}, {});
    // Ten projects with one artifact each, under two roots.
    ASSERT_EQ(found.size(), 20u);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(),
                               [](const auto& a, const auto& b) { return a.path < b.path; }));
    // Strings compare by byte, so the capital B sorts before a1, and "one" before "two".
    EXPECT_EQ(found.front().path, home.path("one/B2/node_modules"));
}

}  // namespace
}  // namespace quorvel
