#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/CleanCancellation.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "linux/cleanup/LinuxAppDataProduct.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxFileWriteError.hpp"
#include "linux/projects/LinuxProjectArtifactSafety.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "platform/Paths.hpp"
#include "tests/support/PrivateProcessTable.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using State = CleanupRecord::State;
using Mode = LinuxCleanupMode;

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

const LinuxCleanup::BlockingProcess kNothingRuns = [](const std::string&) {
    return std::optional<std::string>();
};

// The plan of one cache rule over ~/.cache/app.
LinuxCleanupPlan cachePlan(const TempHome& home, const std::string& relative = ".cache/app",
                           const std::string& id = "test.cache") {
    FileScanRule rule(id, "Tool", "Cache", "", {"~/" + relative}, true);
    FileScanSnapshot row(rule, {home.path(relative)}, 1, true);
    return LinuxCleanup::plan({row}, {rule}, home.home(), {});
}

LinuxCleanupResult run(const LinuxCleanupPlan& plan, Mode mode, const TempHome& home,
                       const std::optional<Date>& cutoff = std::nullopt,
                       const LinuxCleanup::BlockingProcess& blocking = kNothingRuns,
                       const std::vector<std::string>& roots = {}) {
    return LinuxCleanup::execute(plan, mode, home.home(), std::nullopt, cutoff, roots, blocking);
}

// The fixture of the mode tests: a file, a folder, a link to a folder
// outside the cache and a file that vanishes after planning.
struct Fixture {
    TempHome home;
    std::string app, target;
    LinuxCleanupPlan plan;

    Fixture() {
        target = home.write("keep/precious", "data");
        home.write(".cache/app/a-file", "file");
        home.write(".cache/app/b-folder/deep/x", "x");
        home.symlink(home.path("keep"), ".cache/app/c-link");
        home.write(".cache/app/d-vanished", "v");
        app = home.path(".cache/app");
        plan = cachePlan(home);
        ::unlink((app + "/d-vanished").c_str());
    }
};

TEST(LinuxCleanupExecution, EmptyPlan) {
    TempHome home;
    for (Mode mode : {Mode::trash, Mode::permanent}) {
        auto result = run(LinuxCleanupPlan{}, mode, home);
        EXPECT_EQ(result.mode, mode);
        EXPECT_EQ(result.completedCount, 0);
        EXPECT_EQ(result.processedBytes, 0);
        EXPECT_TRUE(result.failures.empty());
        EXPECT_TRUE(result.items.empty());
    }
}

TEST(LinuxCleanupExecution, TrashModeMovesFilesFoldersAndLinks) {
    Fixture f;
    ASSERT_EQ(f.plan.entries.size(), 4u);
    auto result = run(f.plan, Mode::trash, f.home);
    EXPECT_EQ(result.completedCount, 3);
    EXPECT_EQ(result.failures, std::vector<std::string>{
                                   "Skipped changed or protected path: " + f.app + "/d-vanished"});
    ASSERT_EQ(result.items.size(), 4u);
    std::string files = f.home.path(".local/share/Trash/files/");
    std::int64_t planned = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& item = result.items[i];
        EXPECT_EQ(item.state, State::trashed);
        EXPECT_EQ(item.originalPath, f.plan.entries[i].url);
        EXPECT_EQ(item.categoryID, "test.cache");
        ASSERT_TRUE(item.trashIdentifier);
        EXPECT_TRUE(exists(files + *item.trashIdentifier));
        EXPECT_FALSE(exists(item.originalPath));
        planned += f.plan.entries[i].sizeBytes;
    }
    EXPECT_EQ(result.processedBytes, planned);
    EXPECT_EQ(result.items[3].state, State::failed);
    EXPECT_EQ(result.items[3].message, result.failures[0]);
    EXPECT_FALSE(result.items[3].trashIdentifier);
    EXPECT_EQ(result.items[3].estimatedBytes, f.plan.entries[3].sizeBytes);
    EXPECT_EQ(testing::readFile(f.target), "data");
}

TEST(LinuxCleanupExecution, PermanentModeRemovesWithoutFollowingLinks) {
    Fixture f;
    auto result = run(f.plan, Mode::permanent, f.home);
    EXPECT_EQ(result.completedCount, 3);
    ASSERT_EQ(result.failures.size(), 1u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(result.items[i].state, State::deleted);
        EXPECT_FALSE(result.items[i].trashIdentifier);
        EXPECT_FALSE(exists(result.items[i].originalPath));
    }
    EXPECT_EQ(testing::readFile(f.target), "data");  // the link's target stays
    EXPECT_TRUE(exists(f.app));
    EXPECT_FALSE(exists(f.home.path(".local/share/Trash/files")));
}

TEST(LinuxCleanupExecution, SkipsWhatChangedSincePlanning) {
    struct Case {
        const char* name;
        std::function<void(TempHome&, LinuxCleanupPlan&)> change;
    };
    const std::vector<Case> cases = {
        {"folder replaced by a link",
         [](TempHome& h, LinuxCleanupPlan&) {
             testing::removeTree(h.path(".cache/app/item"));
             h.mkdirs("elsewhere");
             h.symlink(h.path("elsewhere"), ".cache/app/item");
         }},
        {"file touched",
         [](TempHome& h, LinuxCleanupPlan&) {
             struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
             ::utimensat(AT_FDCWD, h.path(".cache/app/item/file").c_str(), times, 0);
         }},
        {"protected name appeared",
         [](TempHome& h, LinuxCleanupPlan&) { h.write(".cache/app/item/auth.json", "{}"); }},
        {"identity unavailable",
         [](TempHome&, LinuxCleanupPlan& p) { p.entries[0].fileIdentity = "unavailable"; }},
        {"root replaced by a link",
         [](TempHome& h, LinuxCleanupPlan&) {
             ::rename(h.path(".cache/app").c_str(), h.path(".cache/moved").c_str());
             h.symlink(h.path(".cache/moved"), ".cache/app");
         }},
    };
    for (const auto& c : cases) {
        TempHome home;
        home.write(".cache/app/item/file", "x");
        auto plan = cachePlan(home);
        ASSERT_EQ(plan.entries.size(), 1u) << c.name;
        c.change(home, plan);
        for (Mode mode : {Mode::trash, Mode::permanent}) {
            auto result = run(plan, mode, home);
            EXPECT_EQ(result.failures,
                      std::vector<std::string>{"Skipped changed or protected path: " +
                                               home.path(".cache/app/item")})
                << c.name;
            EXPECT_EQ(result.completedCount, 0) << c.name;
        }
        EXPECT_TRUE(exists(home.path(".cache/app/item"))) << c.name;
    }
}

TEST(LinuxCleanupExecution, NeverTouchesTheTrashFolder) {
    TempHome home;
    home.write(".local/share/Trash/files/old", "o");
    home.write(".local/share/Trash/info/old.trashinfo", "i");
    home.write(".local/share/other", "x");
    ::chmod(home.path(".local/share/Trash").c_str(), 0700);
    // An entry inside the Trash, and one holding it.
    auto inside = cachePlan(home, ".local/share/Trash/files");
    auto holding = cachePlan(home, ".local/share");
    ASSERT_EQ(inside.entries.size(), 1u);
    auto trashEntry =
        std::find_if(holding.entries.begin(), holding.entries.end(),
                     [](const auto& e) { return paths::lastComponent(e.url) == "Trash"; });
    ASSERT_NE(trashEntry, holding.entries.end());
    LinuxCleanupPlan both{{inside.entries[0]}, {}};
    LinuxCleanupEntry share = *trashEntry;
    share.url = home.path(".local/share");
    share.canonicalPath = share.url;
    share.canonicalParentPath = home.path(".local");
    share.root = home.path(".local");
    share.canonicalRootPath = share.root;
    share.fileIdentity = *LinuxCleanup::itemIdentity(share.url);
    both.entries.push_back(share);
    auto result = run(both, Mode::permanent, home);
    EXPECT_EQ(result.completedCount, 0);
    EXPECT_EQ(result.failures.size(), 2u);
    EXPECT_TRUE(exists(home.path(".local/share/Trash/files/old")));
}

TEST(LinuxCleanupExecution, AppDataGoesOnlyToTheTrash) {
    TempHome home;
    home.write(".config/Code/User/settings.json", "{}");
    auto plan = LinuxCleanup::appDataPlan("editors.vscode-uninstall", home.home(), {});
    ASSERT_EQ(plan.entries.size(), 1u);
    auto permanent = run(plan, Mode::permanent, home);
    EXPECT_EQ(
        permanent.failures,
        std::vector<std::string>{home.path(".config/Code") + ": " +
                                 std::error_code(LinuxFileWriteError::noPermission).message()});
    EXPECT_TRUE(exists(home.path(".config/Code/User/settings.json")));
    auto trash = run(plan, Mode::trash, home);
    EXPECT_EQ(trash.completedCount, 1);
    EXPECT_FALSE(exists(home.path(".config/Code")));
}

TEST(LinuxCleanupExecution, CutoffSkipsAnythingNewer) {
    TempHome home;
    home.write(".cache/app/old/file", "x");
    home.write(".cache/app/mixed/old", "x");
    home.write(".cache/app/mixed/new", "x");
    home.mkdirs(".cache/app/mixed-empty/sub");
    home.write(".cache/app/mixed-empty/file", "x");
    for (const char* p :
         {".cache/app/old/file", ".cache/app/mixed/old", ".cache/app/mixed-empty/file"}) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
        ::utimensat(AT_FDCWD, home.path(p).c_str(), times, 0);
    }
    auto plan = cachePlan(home);
    ASSERT_EQ(plan.entries.size(), 3u);
    auto result = run(plan, Mode::permanent, home, Date::fromUnix(2000));
    EXPECT_EQ(result.completedCount, 1);
    EXPECT_FALSE(exists(home.path(".cache/app/old")));
    EXPECT_TRUE(exists(home.path(".cache/app/mixed/new")));
    EXPECT_TRUE(exists(home.path(".cache/app/mixed-empty/file")));
}

TEST(LinuxCleanupExecution, RunningProcessAndRetainedVersionsAreSkipped) {
    // A node or npm running elsewhere on the machine would skip the old version.
    testing::inPrivateProcessTable([] {
        TempHome home;
        home.write(".cache/app/item", "x");
        auto plan = cachePlan(home);
        auto blocked = run(plan, Mode::permanent, home, std::nullopt, [](const std::string& id) {
            return id == "test.cache" ? std::optional<std::string>("tool") : std::nullopt;
        });
        EXPECT_EQ(blocked.failures, std::vector<std::string>{"Skipped Cache: tool is running."});
        EXPECT_TRUE(exists(home.path(".cache/app/item")));

        // Categories whose rules no longer offer the root.
        home.write(".nvm/versions/node/v18.0.0/bin/node", "x");
        home.write(".android/system-images/android-30/x", "x");
        struct Case {
            std::string id, relative, line;
        };
        const std::vector<Case> cases = {
            {"versions.stale.nvm.node.18.0.0", ".nvm/versions/node",
             "Skipped toolchain that became current or retained: "},
            {"android.sysimages.android-30", ".android/system-images",
             "Skipped SDK or IDE version that became retained: "},
        };
        for (const auto& c : cases) {
            auto stale = cachePlan(home, c.relative, c.id);
            ASSERT_EQ(stale.entries.size(), 1u) << c.id;
            auto result = run(stale, Mode::permanent, home);
            EXPECT_EQ(result.failures, std::vector<std::string>{c.line + home.path(c.relative)});
        }
    });
}

TEST(LinuxCleanupExecution, CancellationStopsBeforeTheNextEntry) {
    TempHome home;
    for (const char* name : {"a", "b", "c"}) {
        home.write(std::string(".cache/app/") + name, "x");
    }
    auto plan = cachePlan(home);
    ASSERT_EQ(plan.entries.size(), 3u);
    auto runStoppingAfter = [&](int entries) {
        auto calls = std::make_shared<std::atomic<int>>(0);
        return CleanCancellation::withStopPredicate(
            [calls, entries] { return calls->fetch_add(1) >= entries; },
            [&] { return run(plan, Mode::permanent, home); });
    };
    auto none = runStoppingAfter(0);
    EXPECT_TRUE(none.items.empty());
    EXPECT_TRUE(exists(home.path(".cache/app/a")));
    auto one = runStoppingAfter(1);
    ASSERT_EQ(one.items.size(), 1u);
    EXPECT_EQ(one.completedCount, 1);
    EXPECT_FALSE(exists(home.path(".cache/app/a")));
    EXPECT_TRUE(exists(home.path(".cache/app/b")));
    EXPECT_TRUE(exists(home.path(".cache/app/c")));
}

// Counts the "activity" lines of the trace: one per project safety snapshot.
int activityNotes(const std::string& trace) {
    if (!exists(trace)) {
        return 0;
    }
    std::string text = testing::readFile(trace);
    int count = 0;
    for (std::size_t at = text.find("activity "); at != std::string::npos;
         at = text.find("activity ", at + 1)) {
        ++count;
    }
    return count;
}

TEST(LinuxCleanupExecution, ProjectEntriesAreRecheckedPerRoot) {
    TempHome home;
    std::string root = home.root() + "/projects";
    std::string trace = home.root() + "/trace.log";
    home.env().set("QUORVEL_TRACE_LOG", trace);
    testing::writeFile(root + "/app/package.json", "{}");
    for (const char* name : {"a", "b", "c"}) {
        testing::writeFile(root + "/app/node_modules/" + name + "/index.js", "js");
    }
    auto artifact = LinuxProjectArtifactSafety::artifact(root + "/app/node_modules");
    ASSERT_TRUE(artifact);
    FileScanRule rule = LinuxProjectCatalog::rule(*artifact, std::nullopt);
    FileScanSnapshot row(rule, {artifact->path}, 1, true);
    auto plan = LinuxCleanup::plan({row}, {rule}, home.home(), {root});
    ASSERT_EQ(plan.entries.size(), 3u);

    // Outside the home folder, allowed only as a project entry in its root.
    LinuxCleanupPlan relabelled = plan;
    relabelled.entries.resize(1);
    relabelled.entries[0].categoryID = "test.cache";
    EXPECT_EQ(run(relabelled, Mode::trash, home, std::nullopt, kNothingRuns, {root}).failures,
              std::vector<std::string>{"Skipped changed or protected path: " +
                                       relabelled.entries[0].url});

    // The artifact gains a Git-tracked file: every entry of the root fails,
    // each after its own check.
    ASSERT_TRUE(testing::runProgram("git", {"-C", root + "/app", "init", "-q"}).exitedWith(0));
    ASSERT_TRUE(
        testing::runProgram("git", {"-C", root + "/app", "add", "-f", "node_modules/a/index.js"})
            .exitedWith(0));
    int before = activityNotes(trace);
    auto tracked = run(plan, Mode::trash, home, std::nullopt, kNothingRuns, {root});
    EXPECT_EQ(tracked.completedCount, 0);
    for (const auto& failure : tracked.failures) {
        EXPECT_EQ(failure, "Project changed, contains tracked files, or has a running build: " +
                               artifact->path);
    }
    EXPECT_EQ(tracked.failures.size(), 3u);
    EXPECT_EQ(activityNotes(trace) - before, 3);

    // Untracked again: one check covers all entries of the root.
    testing::removeTree(root + "/app/.git");
    before = activityNotes(trace);
    auto cleaned = run(plan, Mode::trash, home, std::nullopt, kNothingRuns, {root});
    EXPECT_EQ(cleaned.completedCount, 3) << (cleaned.failures.empty() ? "" : cleaned.failures[0]);
    EXPECT_EQ(activityNotes(trace) - before, 1);
    EXPECT_TRUE(exists(artifact->path));
}

}  // namespace
}  // namespace quorvel
