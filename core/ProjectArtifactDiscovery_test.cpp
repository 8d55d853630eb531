/*
 * Runs the artifact search on small trees in a temporary home and compares the exact paths, and in
 * places the project folders, that come back. The trees pair folders that must be found with near
 * misses, which hold a complete artifact of their own so that only the rule under test can hide
 * them. The last test turns from searching to the recheck of a single artifact against the disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/ProjectArtifact.hpp"
#include "platform/rt/TaskContext.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using Paths = std::vector<std::string>;

// Keeps the order of the results, so comparisons against it also check the sorting by path.
Paths pathsOf(const std::vector<ProjectArtifact>& artifacts) {
    Paths out;
    for (const auto& a : artifacts) {
        out.push_back(a.path);
    }
    return out;
}

TEST(ProjectArtifactDiscovery, MarkerTables) {
    EXPECT_EQ(ProjectArtifact::markers().size(), 19u);
    const auto& rootMarkers = ProjectArtifact::projectRootMarkers();
    // The table yields 24 different markers and six more are added for roots. The set below has
    // the same size only if no name is repeated.
    EXPECT_EQ(rootMarkers.size(), 30u);
    EXPECT_EQ(std::set<std::string>(rootMarkers.begin(), rootMarkers.end()).size(), 30u);
    for (const char* name : {"settings.gradle", "settings.gradle.kts", ".git", "Dockerfile",
                             ".coveragerc", "poetry.lock"}) {
        EXPECT_NE(std::find(rootMarkers.begin(), rootMarkers.end(), name), rootMarkers.end())
            << name;
    }
    ASSERT_NE(ProjectArtifact::markerNames(".turbo"), nullptr);
    EXPECT_EQ(*ProjectArtifact::markerNames(".turbo"), (Paths{"package.json", "turbo.json"}));
    // Folder names must match in case as well.
    EXPECT_EQ(ProjectArtifact::markerNames("Node_modules"), nullptr);
}

// One tree holding every recognition rule: which folders are artifacts, which
// are entered and which are not.
TEST(ProjectArtifactDiscovery, RecognisesArtifactsOnlyBesideTheirMarkers) {
    TempHome home;
    const std::string r = home.mkdirs("code");
    // An artifact name without its marker is neither reported nor searched.
    home.mkdirs("code/lonely/node_modules/inner/node_modules");
    // This marker would make the inner node_modules an artifact if the search ever entered the
    // outer one.
    home.write("code/lonely/node_modules/inner/package.json", "{}");
    // build beside an Xcode project only.
    home.mkdirs("code/ios/App.xcodeproj");
    home.mkdirs("code/ios/build");
    home.mkdirs("code/nomarker/build/sub/target");
    // target has its marker here, but it lies below a "build" that has none, and an artifact name
    // is not entered either way.
    home.write("code/nomarker/build/sub/Cargo.toml", "");
    // Hidden artifact names count; other hidden folders are not entered.
    home.write("code/py/requirements.txt", "");
    home.mkdirs("code/py/.venv");
    // A complete artifact, hidden only by the dot of ".cache".
    home.write("code/.cache/p/package.json", "{}");
    home.mkdirs("code/.cache/p/node_modules");
    // Skipped names are case-sensitive.
    for (const char* skipped : {"vendor", "Tool.app", "Backup.quorvel"}) {
        // Each skipped folder holds a valid target, so its absence from the result can come only
        // from the folder's name.
        home.write(std::string("code/") + skipped + "/p/Cargo.toml", "");
        home.mkdirs(std::string("code/") + skipped + "/p/target");
    }
    for (const char* entered : {"Vendor", "Tool.APP"}) {
        home.write(std::string("code/") + entered + "/p/Cargo.toml", "");
        home.mkdirs(std::string("code/") + entered + "/p/target");
    }
    // A link named like an artifact is never reported.
    home.write("code/linked/package.json", "{}");
    home.mkdirs("elsewhere/modules");
    // The marker is present and the link leads to a real folder; being a link is the only reason
    // to leave it out.
    home.symlink(home.path("elsewhere/modules"), "code/linked/node_modules");
    // A marker may itself be a folder or a link to one.
    home.mkdirs("code/gradle/build.gradle");
    home.mkdirs("code/gradle/.gradle");

    auto found = ProjectArtifact::discover({r}, {});
    // The order is by character code, so the capital letters of "Tool.APP" and "Vendor" come
    // before "gradle".
    EXPECT_EQ(pathsOf(found), (Paths{
                                  r + "/Tool.APP/p/target",
                                  r + "/Vendor/p/target",
                                  r + "/gradle/.gradle",
                                  r + "/ios/build",
                                  r + "/py/.venv",
                              }));
    // What the search reports must also pass the later recheck, as both use the same marker rules.
    for (const auto& a : found) {
        EXPECT_TRUE(a.isRecognizedDirectory()) << a.path;
    }
}

TEST(ProjectArtifactDiscovery, SearchesParentsUpToEightLevelsBelowTheRoot) {
    TempHome home;
    const std::string r = home.mkdirs("deep");
    std::string eight = "1/2/3/4/5/6/7/8";
    home.write("deep/" + eight + "/package.json", "{}");
    home.mkdirs("deep/" + eight + "/node_modules");
    // Folder 8 is at depth 8 and still listed, so its node_modules is found. Folder 9 would be
    // depth 9 and is not opened, although it holds a valid pair as well.
    home.write("deep/" + eight + "/9/package.json", "{}");
    home.mkdirs("deep/" + eight + "/9/node_modules");
    EXPECT_EQ(pathsOf(ProjectArtifact::discover({r}, {})),
              Paths{r + "/" + eight + "/node_modules"});
}

TEST(ProjectArtifactDiscovery, ProjectRootIsTheRootWhenItIsAProjectElseItsFirstLevelFolder) {
    TempHome home;
    const std::string app = home.mkdirs("code/app");
    home.write("code/app/package.json", "{}");
    home.mkdirs("code/app/node_modules");
    // The root holds package.json itself, so it is both the artifact's folder and its project
    // root.
    auto one = ProjectArtifact::discover({"~/code/app"}, {});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], ProjectArtifact(app + "/node_modules", app, app));
    EXPECT_EQ(one[0].relativePath(), "node_modules");

    const std::string projects = home.mkdirs("Projects");
    home.write("Projects/alpha/web/package.json", "{}");
    home.mkdirs("Projects/alpha/web/node_modules");
    // The trailing slash must vanish from the results. Projects has no marker, so the project root
    // is its first-level folder alpha, even though package.json lies one level lower in web.
    auto nested = ProjectArtifact::discover({projects + "/"}, {});
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0], ProjectArtifact(projects + "/alpha/web/node_modules",
                                         projects + "/alpha/web", projects + "/alpha"));
    EXPECT_EQ(nested[0].relativePath(), "web/node_modules");
}

TEST(ProjectArtifactDiscovery, NestedRootsFindEachArtifactOnceFromTheShortestRoot) {
    TempHome home;
    const std::string a = home.mkdirs("a");
    home.write("a/b/p/Cargo.toml", "");
    home.mkdirs("a/b/p/target");
    home.write("a/q/pyproject.toml", "");
    home.mkdirs("a/q/__pycache__");
    // The inner root is given first on purpose. Sorting puts a ahead, so the project root of
    // target is a/b, the first folder below a; measured from a/b it would be a/b/p. The folder b
    // is reached from both roots, yet target appears once.
    auto found = ProjectArtifact::discover({a + "/b", a}, {});
    EXPECT_EQ(found, (std::vector<ProjectArtifact>{
                         ProjectArtifact(a + "/b/p/target", a + "/b/p", a + "/b"),
                         ProjectArtifact(a + "/q/__pycache__", a + "/q", a + "/q"),
                     }));
}

TEST(ProjectArtifactDiscovery, ExclusionsAndLinkedRoots) {
    TempHome home;
    const std::string r = home.mkdirs("code");
    home.write("code/keep/package.json", "{}");
    home.mkdirs("code/keep/node_modules");
    home.write("code/skip/package.json", "{}");
    home.mkdirs("code/skip/node_modules");
    // A second artifact further down shows that the exclusion covers the whole subtree and not
    // just its top folder.
    home.mkdirs("code/skip/sub/dist");
    home.write("code/skip/sub/setup.py", "");
    home.symlink(r, "code-link");
    // The root is reached through a link, the exclusion written with "~".
    auto found = ProjectArtifact::discover({home.path("code-link")}, {"~/code/skip"});
    EXPECT_EQ(pathsOf(found), Paths{r + "/keep/node_modules"});
}

TEST(ProjectArtifactDiscovery, CancelledTaskFindsNothing) {
    TempHome home;
    const std::string r = home.mkdirs("code");
    home.write("code/p/Cargo.toml", "");
    // A timing report lies ready in target, so the check that no build-times folder appears is a
    // real one: a cancelled search must leave no trace on disk.
    home.write("code/p/target/cargo-timings/cargo-timing.html",
               "<td>Total time:</td><td>3.0s</td>");
    rt::CancellationToken token;
    token.cancel();
    rt::TaskScope scope(token);
    EXPECT_TRUE(ProjectArtifact::discover({r}, {}).empty());
    EXPECT_FALSE(std::filesystem::exists(home.path(".local/state/quorvel-build-times")));
}

TEST(ProjectArtifactDiscovery, RecognitionIsCheckedAgainOnDisk) {
    TempHome home;
    const std::string p = home.mkdirs("code/p");
    home.write("code/p/package.json", "{}");
    home.mkdirs("code/p/node_modules");
    home.mkdirs("code/p/real");
    // "dist" is an artifact name and package.json is one of its markers, so only the link stands
    // in the way.
    home.symlink(p + "/real", "code/p/dist");
    home.write("code/p/not-a-folder/coverage", "");

    // The accepted case comes first; the rows below each depart from it.
    EXPECT_TRUE(ProjectArtifact(p + "/node_modules", p, p).isRecognizedDirectory());
    struct Case {
        std::string path, projectPath;
    } refused[] = {
        {p + "/./node_modules", p},                           // not canonical
        {p + "/node_modules", home.home()},                   // another parent
        {p + "/dist", p},                                     // a link
        {p + "/real", p},                                     // not an artifact name
        {p + "/not-a-folder/coverage", p + "/not-a-folder"},  // a file
        {p + "/.next", p},                                    // missing
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(ProjectArtifact(c.path, c.projectPath, p).isRecognizedDirectory()) << c.path;
    }
    // The marker stays until the loop is done. Its removal alone then turns the folder accepted
    // above into a refused one.
    std::filesystem::remove(p + "/package.json");
    EXPECT_FALSE(ProjectArtifact(p + "/node_modules", p, p).isRecognizedDirectory());
}

}  // namespace
}  // namespace quorvel
