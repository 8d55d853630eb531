/*
 * Checks the cleaning policy from its bounds to its use on real folders. The filter and age tests
 * work on made-up paths under /p, since allows and shouldClean decide from the values they are
 * given. The tests of selected paths and of latestModification build trees in a temporary home,
 * because links, timestamps and permissions must exist on disk. AgedArtifact supplies a tree whose
 * times all equal one known second, so a single change shows up in the result.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/ProjectArtifactAutomationPolicy.hpp"
#include "platform/rt/TaskContext.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using Policy = ProjectArtifactAutomationPolicy;

// Decimal, like the policy's threshold: a threshold of 10 stands for 10,000,000,000 bytes, not 10
// times 2^30.
constexpr std::int64_t GB = 1000000000;

// Uses the root both as the folder holding the artifact and as the project root, so a selection of
// "/p/app" matches the default. Nothing is created on disk.
ProjectArtifact artifact(const std::string& name, const std::string& root = "/p/app") {
    return ProjectArtifact(root + "/" + name, root, root);
}

// Switched on, 10 GB, 7 days and no project selection; the tests below rely on these numbers for
// their limits.
Policy onPolicy(bool includeDependencies = true) {
    return Policy(true, 10, 7, includeDependencies, false, {});
}

// Sets only the modification time: UTIME_OMIT leaves the access time alone, and a link would be
// changed itself rather than its target. Fractions of a second are cut off. The ASSERT needs a
// void function and leaves only this helper, so the calling test goes on after a failure.
void setModified(const std::string& path, double unixSeconds) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unixSeconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(ProjectArtifactAutomationPolicy, ConstructorClampsBounds) {
    // The threshold is held at both ends (501 becomes 500, -5 becomes 1), while the idle days have
    // only a lower bound here, so 40000 stays.
    struct Case {
        std::int64_t threshold, idle, wantThreshold, wantIdle;
    } cases[] = {{0, 0, 1, 1}, {501, 40000, 500, 40000}, {-5, -1, 1, 1}, {42, 7, 42, 7}};
    for (const auto& c : cases) {
        Policy p(true, c.threshold, c.idle, true, false, {});
        EXPECT_EQ(p.freeSpaceThresholdGB, c.wantThreshold);
        EXPECT_EQ(p.idleDays, c.wantIdle);
    }
    // An idle time beyond 100 years is kept but refuses everything.
    EXPECT_FALSE(Policy(true, 10, 40000, true, false, {}).allows(artifact("target")));
    // The numbers are valid ones, which leaves the off switch as the only cause of the refusal.
    EXPECT_FALSE(Policy(false, 10, 7, true, false, {}).allows(artifact("target")));
}

TEST(ProjectArtifactAutomationPolicy, DependencyAndProjectFilters) {
    // With dependencies off these five names are refused; the build outputs in the next loop pass
    // under the same setting.
    for (const char* name : {"node_modules", "Pods", ".venv", "venv", ".tox"}) {
        EXPECT_FALSE(onPolicy(false).allows(artifact(name))) << name;
        EXPECT_TRUE(onPolicy(true).allows(artifact(name))) << name;
    }
    for (const char* name : {"target", "build", "dist"}) {
        EXPECT_TRUE(onPolicy(false).allows(artifact(name))) << name;
    }
    // Selecting projects with an empty list means no project at all, not all of them.
    EXPECT_FALSE(Policy(true, 10, 7, true, true, {}).allows(artifact("target")));
    Policy chosen(true, 10, 7, true, true, {"/p/app"});
    EXPECT_TRUE(chosen.allows(artifact("target")));
    EXPECT_FALSE(chosen.allows(artifact("target", "/p/other")));
}

TEST(ProjectArtifactAutomationPolicy, SelectedPathsAreCanonical) {
    TempHome home;
    const std::string app = home.mkdirs("Projects/app");
    home.symlink(app, "app-link");
    // Two spellings of one folder: both become its real path, and the duplicate is kept, so the
    // expected list holds it twice.
    Policy p(true, 10, 7, true, true, {"~/Projects/app", home.path("app-link")});
    EXPECT_EQ(p.selectedProjectPaths, (std::vector<std::string>{app, app}));
    EXPECT_TRUE(p.allows(ProjectArtifact(app + "/target", app, app)));
}

TEST(ProjectArtifactAutomationPolicy, ShouldCleanNeedsLowSpaceAndAnOldEnoughArtifact) {
    Policy p = onPolicy();
    Date now = Date::fromUnix(1800000000);
    // Exactly 7 days, or 604,800 seconds, before now. The artifact must be strictly older, so this
    // date is still refused and one second earlier is accepted.
    Date boundary{now.sinceReferenceDate - 7 * 86400.0};
    Date older{boundary.sinceReferenceDate - 1};
    auto a = artifact("target");
    // Unknown or negative free space refuses cleaning, even though the artifact is old enough.
    EXPECT_FALSE(p.shouldClean(a, std::nullopt, older, now));
    EXPECT_FALSE(p.shouldClean(a, -1, older, now));
    // The space limit is strict too: exactly 10 GB free is enough to leave the artifact alone, one
    // byte less is not.
    EXPECT_FALSE(p.shouldClean(a, 10 * GB, older, now));
    EXPECT_TRUE(p.shouldClean(a, 10 * GB - 1, older, now));
    EXPECT_FALSE(p.shouldClean(a, 0, std::nullopt, now));
    EXPECT_FALSE(p.shouldClean(a, 0, boundary, now));
    // Space and age would both permit cleaning here, so these refusals come from the filters that
    // shouldClean shares with allows.
    EXPECT_FALSE(onPolicy(false).shouldClean(artifact("node_modules"), 0, older, now));
    EXPECT_FALSE(Policy(true, 10, 7, true, true, {}).shouldClean(a, 0, older, now));
}

TEST(ProjectArtifactAutomationPolicy, JsonFormKeepsStoredValues) {
    // The repeated path shows that the round trip neither merges nor reorders the selection.
    Policy p(true, 20, 14, false, true, {"/p/app", "/p/app"});
    nlohmann::json stored = p.toJson();
    EXPECT_EQ(stored.size(), 6u);
    EXPECT_EQ(stored.at("freeSpaceThresholdGB"), 20);
    EXPECT_EQ(Policy::fromJson(json::Value(stored)), p);

    // Stored bounds are not clamped: they refuse every artifact.
    for (const char* key : {"freeSpaceThresholdGB", "idleDays"}) {
        nlohmann::json zero = stored;
        zero[key] = 0;
        // Turns the project filter off, so the zero bound is the only thing left that can refuse
        // "target".
        zero["selectedProjectsOnly"] = false;
        Policy read = Policy::fromJson(json::Value(zero));
        EXPECT_EQ(read.toJson().at(key), 0);
        EXPECT_FALSE(read.allows(artifact("target"))) << key;
    }
    for (const char* key : {"enabled", "freeSpaceThresholdGB", "idleDays", "includeDependencies",
                            "selectedProjectsOnly", "selectedProjectPaths"}) {
        // Removes one key at a time from a valid object; no key has a default to fall back on.
        nlohmann::json missing = stored;
        missing.erase(key);
        EXPECT_THROW(Policy::fromJson(json::Value(missing)), json::DecodeError) << key;
    }
    // Near misses in type: a number for a bool, a fraction for an integer, and an array whose
    // element is not a string.
    for (auto [key, bad] : std::vector<std::pair<const char*, nlohmann::json>>{
             {"enabled", 1},
             {"idleDays", 1.5},
             {"selectedProjectPaths", nlohmann::json::array({1})}}) {
        nlohmann::json wrong = stored;
        wrong[key] = bad;
        EXPECT_THROW(Policy::fromJson(json::Value(wrong)), json::DecodeError) << key;
    }
}

// A recognised node_modules folder with its marker beside it. The home must be declared first,
// because the members after it are initialised from its paths.
struct AgedArtifact {
    TempHome home;
    std::string project = home.mkdirs("code/web");
    ProjectArtifact modules{project + "/node_modules", project, project};
    double old = 1600000000;

    AgedArtifact() {
        home.write("code/web/package.json", "{}");
        home.write("code/web/node_modules/a/b/index.js", "x");
        home.write("code/web/node_modules/.bin/tool", "x");
        // Times are set only after all files exist, since creating an entry renews the
        // modification time of its parent folder. Setting a time does not touch the parent.
        for (const char* p :
             {"node_modules/a/b/index.js", "node_modules/.bin/tool", "node_modules/a/b",
              "node_modules/a", "node_modules/.bin", "node_modules"}) {
            setModified(project + "/" + p, old);
        }
    }
};

TEST(ProjectArtifactAutomationPolicy, LatestModificationSeesTheWholeTreeButNoLinks) {
    AgedArtifact f;
    EXPECT_DOUBLE_EQ(Policy::latestModification(f.modules)->unixTime(), f.old);

    // A link to a fresh file counts for nothing, however new the link is.
    std::string fresh = f.home.write("fresh.txt", "new");
    f.home.symlink(fresh, "code/web/node_modules/a/link");
    // Adding the link made its parent folder new, so that time is set back. Only the link and its
    // target are now recent, and neither may count.
    setModified(f.project + "/node_modules/a", f.old);
    EXPECT_DOUBLE_EQ(Policy::latestModification(f.modules)->unixTime(), f.old);

    // One recent file deep inside makes the whole folder recent.
    setModified(f.project + "/node_modules/a/b/index.js", f.old + 5000);
    EXPECT_DOUBLE_EQ(Policy::latestModification(f.modules)->unixTime(), f.old + 5000);

    // Without its marker the folder is no longer an artifact.
    std::filesystem::remove(f.project + "/package.json");
    EXPECT_FALSE(Policy::latestModification(f.modules));
}

TEST(ProjectArtifactAutomationPolicy, UnreadableEntryOrCancellationGivesNoAge) {
    AgedArtifact f;
    // Mode 0 keeps an ordinary user from listing the folder, but root would read it anyway, hence
    // the unprivileged run. The outcome comes back as text.
    ASSERT_EQ(::chmod((f.project + "/node_modules/a").c_str(), 0), 0);
    auto outcome = testing::runUnprivileged([&] {
        return Policy::latestModification(f.modules) ? std::string("age") : std::string("none");
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, "none");
    // Makes the tree readable again, so that the last check can fail to give an age only through
    // cancellation.
    ASSERT_EQ(::chmod((f.project + "/node_modules/a").c_str(), 0755), 0);

    rt::CancellationToken token;
    token.cancel();
    rt::TaskScope scope(token);
    EXPECT_FALSE(Policy::latestModification(f.modules));
}

}  // namespace
}  // namespace quorvel
