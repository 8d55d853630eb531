#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/CleanCancellation.hpp"
#include "core/CredentialProtection.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "linux/cleanup/LinuxAppDataProduct.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxCleanupRecorder.hpp"
#include "linux/cleanup/LinuxFileWriteError.hpp"
#include "linux/projects/LinuxProjectArtifactSafety.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "tests/support/PrivateMount.hpp"
#include "tests/support/PrivateProcessTable.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using State = CleanupRecord::State;
using Mode = CleanupMode;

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
    return LinuxCleanup::execute(plan, {.mode = mode,
                                        .home = home.home(),
                                        .notNewerThan = cutoff,
                                        .additionalProjectRoots = roots,
                                        .blockingProcess = blocking});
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

// A run resolves the home's credential folders once for all its entries,
// files and folders removed for good alike.
TEST(LinuxCleanupExecution, ARunResolvesTheCredentialFoldersOnce) {
    TempHome home;
    for (int i = 0; i < 50; ++i) {
        home.write(".cache/app/file" + std::to_string(i), "f");
        home.write(".cache/app/folder" + std::to_string(i) + "/x", "x");
    }
    const LinuxCleanupPlan plan = cachePlan(home);
    ASSERT_EQ(plan.entries.size(), 100u);
    int resolved = 0;
    const auto result =
        LinuxCleanup::execute(plan, {.mode = Mode::permanent,
                                     .home = home.home(),
                                     .blockingProcess = kNothingRuns,
                                     .credentialFolders = [&resolved](const std::string& folder) {
                                         ++resolved;
                                         return CredentialProtection::resolveFolders(folder);
                                     }});
    EXPECT_EQ(result.completedCount, 100);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(resolved, 1);
    EXPECT_TRUE(paths::listFolder(home.path(".cache/app"))->empty());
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

// A cache folder removed between review and clean: one line names it, every
// planned child is still a failed item of the record.
TEST(LinuxCleanupExecution, ARootThatIsGoneGivesOneLine) {
    TempHome home;
    for (int i = 0; i < 5; ++i) {
        home.write(".cache/app/" + std::to_string(i) + "/object", "x");
    }
    home.write(".cache/other/kept", "y");
    LinuxCleanupPlan plan = cachePlan(home);
    LinuxCleanupPlan other = cachePlan(home, ".cache/other", "test.other");
    plan.entries.insert(plan.entries.end(), other.entries.begin(), other.entries.end());
    ASSERT_EQ(plan.entries.size(), 6u);
    testing::removeTree(home.path(".cache/app"));
    ::unlink(home.path(".cache/other/kept").c_str());
    auto result = run(plan, Mode::trash, home);
    EXPECT_EQ(result.failures,
              (std::vector<std::string>{
                  "Skipped changed or protected path: " + home.path(".cache/app"),
                  "Skipped changed or protected path: " + home.path(".cache/other/kept")}));
    // The root's five entries fold into one skip line for the record; the
    // entry gone from a root still there is its own failed item.
    EXPECT_EQ(result.skipped, std::vector<std::string>{result.failures[0]});
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].state, State::failed);
    EXPECT_EQ(result.items[0].originalPath, home.path(".cache/other/kept"));
    EXPECT_EQ(result.items[0].message, result.failures[1]);
}

// Exchanges two names with renameat2(RENAME_EXCHANGE) as fast as it can until
// it goes away, then leaves them as they were.
class Swapper {
public:
    Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                if (exchange()) {
                    ++swaps_;
                }
            }
        });
    }
    ~Swapper() {
        stop_ = true;
        thread_.join();
        if (swaps_ % 2 != 0) {
            exchange();
        }
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

private:
    bool exchange() {
        return ::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0;
    }
    std::string a_, b_;
    std::atomic<bool> stop_{false};
    long swaps_ = 0;
    std::thread thread_;
};

TEST(LinuxCleanupExecution, ALinkSwappedInDuringTheRunNeverRedirectsIt) {
    // The cache root, or the Trash's files folder, keeps changing places with
    // a link to a folder outside the home that holds same-named items.
    struct Case {
        const char* swapped;
        Mode mode;
    };
    const std::vector<Case> cases = {{".cache/app", Mode::permanent},
                                     {".cache/app", Mode::trash},
                                     {".local/share/Trash/files", Mode::trash}};
    constexpr int kItems = 8;
    for (const auto& c : cases) {
        for (int round = 0; round < 6; ++round) {
            TempHome home;
            std::string outside = home.root() + "/outside";
            for (int i = 0; i < kItems; ++i) {
                std::string name = "item-" + std::to_string(i);
                home.write(".cache/app/" + name + "/file", "cache");
                testing::writeFile(outside + "/" + name + "/file", "precious");
            }
            testing::makeFolders(outside + "/files");
            home.mkdirs(".local/share/Trash/files", 0700);
            home.mkdirs(".local/share/Trash/info", 0700);
            ::chmod(home.path(".local/share/Trash").c_str(), 0700);
            std::string swapped = home.path(c.swapped);
            home.symlink(paths::lastComponent(swapped) == "files" ? outside + "/files" : outside,
                         std::string(c.swapped) + "-swap");
            auto plan = cachePlan(home);
            ASSERT_EQ(plan.entries.size(), static_cast<std::size_t>(kItems));

            LinuxCleanupResult result;
            {
                Swapper swapper(swapped, swapped + "-swap");
                result = run(plan, c.mode, home);
            }
            std::string where = std::string(c.swapped) + " round " + std::to_string(round);
            for (int i = 0; i < kItems; ++i) {
                std::string file = outside + "/item-" + std::to_string(i) + "/file";
                ASSERT_TRUE(exists(file)) << where << ": " << file;
                EXPECT_EQ(testing::readFile(file), "precious") << where;
            }
            EXPECT_TRUE(paths::listFolder(outside + "/files")->empty()) << where;
            ASSERT_EQ(result.items.size(), static_cast<std::size_t>(kItems));
            for (const auto& item : result.items) {
                switch (item.state) {
                    case State::deleted:
                        EXPECT_FALSE(exists(item.originalPath)) << where;
                        break;
                    case State::trashed:
                        EXPECT_FALSE(exists(item.originalPath)) << where;
                        EXPECT_TRUE(exists(home.path(".local/share/Trash/files/") +
                                           item.trashIdentifier.value_or("?")))
                            << where << ": " << item.originalPath;
                        break;
                    default:
                        EXPECT_TRUE(exists(item.originalPath + "/file")) << where;
                        break;
                }
            }
        }
    }
}

// The listed folder's resolution is kept for its children: once the folder
// has given way, after its first child, to a link to a folder outside the
// home holding the same names, or to a folder of the same names, no later
// child is touched, there or in the folder that took its place.
TEST(LinuxCleanupExecution, AListedFolderReplacedAfterItsFirstChildLeavesTheRest) {
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link in its place" : "another folder in its place");
        TempHome home;
        const std::string other = link ? home.root() + "/outside" : home.path(".cache/other");
        for (int i = 0; i < 4; ++i) {
            const std::string name = "item-" + std::to_string(i);
            home.write(".cache/app/" + name + "/file", "cache");
            testing::writeFile(other + "/" + name + "/file", "precious");
        }
        const auto plan = cachePlan(home);
        ASSERT_EQ(plan.entries.size(), 4u);
        const std::string app = home.path(".cache/app");
        LinuxCleanup::ExecuteOptions options{
            .mode = Mode::permanent, .home = home.home(), .blockingProcess = kNothingRuns};
        options.progress = [&](const LinuxCleanupResult& soFar) {
            if (soFar.items.size() == 1) {
                ASSERT_EQ(::rename(app.c_str(), home.path(".cache/app-away").c_str()), 0);
                if (link) {
                    home.symlink(other, ".cache/app");
                } else {
                    ASSERT_EQ(::rename(other.c_str(), app.c_str()), 0);
                }
            }
        };
        const auto result = LinuxCleanup::execute(plan, options);
        ASSERT_EQ(result.items.size(), 4u);
        EXPECT_EQ(result.items[0].state, State::deleted);
        for (std::size_t i = 1; i < result.items.size(); ++i) {
            EXPECT_EQ(result.items[i].state, State::failed) << result.items[i].originalPath;
            const std::string name = "item-" + std::to_string(i);
            EXPECT_EQ(testing::readFile((link ? other : app) + "/" + name + "/file"), "precious");
            EXPECT_EQ(testing::readFile(home.path(".cache/app-away/" + name + "/file")), "cache");
        }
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

// A cache root that is the top of its own file system holds that volume's
// Trash folders: neither is a cache item, whichever way the clean-up goes.
TEST(LinuxCleanupExecution, AVolumeTrashInsideACacheRootIsNeverTaken) {
    TempHome home;
    std::string volume = home.mkdirs(".cache/app/volume");
    testing::PrivateTmpfs tmpfs(volume);
    if (tmpfs.unavailable()) {
        GTEST_SKIP() << "no second file system: " << *tmpfs.unavailable();
    }
    std::string trash = volume + "/.Trash-" + std::to_string(::getuid());
    for (Mode mode : {Mode::trash, Mode::permanent}) {
        // The volume is the root itself, or a folder inside the root.
        for (const char* root : {".cache/app/volume", ".cache/app"}) {
            std::string where = std::string(root) + (mode == Mode::trash ? " trash" : " permanent");
            testing::removeTree(trash);
            testing::makeFolders(trash + "/files", 0700);
            testing::makeFolders(trash + "/info", 0700);
            ::chmod(trash.c_str(), 0700);
            testing::writeFile(trash + "/files/restorable", "r");
            testing::writeFile(trash + "/info/restorable.trashinfo", "[Trash Info]\n");
            testing::writeFile(volume + "/.Trash/shared", "s");
            testing::writeFile(volume + "/item/file", "x");

            auto plan = cachePlan(home, root);
            for (const auto& entry : plan.entries) {
                EXPECT_EQ(entry.url.find("/.Trash"), std::string::npos) << where;
            }
            ASSERT_FALSE(plan.entries.empty()) << where;
            // The Trash folder handed in as an entry anyway is refused too.
            LinuxCleanupEntry itself = plan.entries.back();
            itself.url = itself.canonicalPath = trash;
            itself.canonicalParentPath = volume;
            itself.fileIdentity = *LinuxCleanup::itemIdentity(trash);
            plan.entries.push_back(itself);

            auto result = run(plan, mode, home);
            EXPECT_EQ(result.failures,
                      std::vector<std::string>{"Skipped changed or protected path: " + trash})
                << where;
            EXPECT_EQ(result.completedCount, static_cast<int>(plan.entries.size()) - 1) << where;
            EXPECT_FALSE(exists(volume + "/item")) << where;
            EXPECT_TRUE(exists(trash + "/files/restorable")) << where;
            EXPECT_TRUE(exists(trash + "/info/restorable.trashinfo")) << where;
            EXPECT_TRUE(exists(volume + "/.Trash/shared")) << where;
        }
    }
}

// Only the resolved home is trusted: the link that leads to it is fine, links
// below it are not.
TEST(LinuxCleanupExecution, AHomeReachedThroughALinkCleans) {
    // XDG_DATA_HOME unset, spelled through the link, or spelled resolved.
    const std::vector<std::optional<std::string>> dataHomes = {std::nullopt, "linked/.local/share",
                                                               "real"};
    for (const auto& dataHome : dataHomes) {
        for (Mode mode : {Mode::trash, Mode::permanent}) {
            TempHome home;
            std::string linked = home.root() + "/linked-home";
            ASSERT_EQ(::symlink(home.home().c_str(), linked.c_str()), 0);
            home.env().set("HOME", linked);
            if (!dataHome) {
                home.env().unset("XDG_DATA_HOME");
            } else if (*dataHome == "real") {
                home.env().set("XDG_DATA_HOME", home.path(".local/share"));
            } else {
                home.env().set("XDG_DATA_HOME", linked + "/.local/share");
            }
            std::string where = dataHome.value_or("unset");
            home.write(".cache/app/item/file", "x");
            FileScanRule rule("test.cache", "Tool", "Cache", "", {"~/.cache/app"}, true);
            FileScanSnapshot row(rule, {linked + "/.cache/app"}, 1, true);
            auto plan = LinuxCleanup::plan({row}, {rule}, linked, {});
            EXPECT_TRUE(plan.skippedPaths.empty())
                << where << ": " << (plan.skippedPaths.empty() ? "" : plan.skippedPaths[0]);
            ASSERT_EQ(plan.entries.size(), 1u) << where;

            auto result = LinuxCleanup::execute(
                plan, {.mode = mode, .home = linked, .blockingProcess = kNothingRuns});
            EXPECT_TRUE(result.failures.empty())
                << where << ": " << (result.failures.empty() ? "" : result.failures[0]);
            EXPECT_EQ(result.completedCount, 1) << where;
            EXPECT_FALSE(exists(home.path(".cache/app/item"))) << where;
            if (mode == Mode::trash) {
                ASSERT_EQ(result.items.size(), 1u);
                EXPECT_TRUE(exists(home.path(".local/share/Trash/files/") +
                                   result.items[0].trashIdentifier.value_or("?")))
                    << where;
                // And it comes back from the history the same way.
                CleanupRecord record;
                record.mode = CleanupMode::trash;
                record.items = result.items;
                LinuxCleanHistory::save(record, linked);
                LinuxCleanHistory::restore(record.id, record.items[0].id, linked);
                EXPECT_TRUE(exists(home.path(".cache/app/item/file"))) << where;
            }
        }
    }
}

// A run killed between writing a description and moving its item leaves the
// description alone; a later Trash run clears its own such leftovers.
TEST(LinuxCleanupExecution, TrashRunsRemoveTheirOwnOrphanDescriptions) {
    TempHome home;
    std::string trash = home.mkdirs(".local/share/Trash", 0700);
    home.mkdirs(".local/share/Trash/files", 0700);
    home.mkdirs(".local/share/Trash/info", 0700);
    const std::string own = "Quorvel-0F6E5B0C-3C39-4C52-9D0B-3D7C3B1E2A44-";
    auto describe = [&](const std::string& name, std::int64_t age) {
        std::string file = trash + "/info/" + name + ".trashinfo";
        testing::writeFile(file, "[Trash Info]\nPath=/x\nDeletionDate=2025-01-01T00:00:00\n", 0600);
        struct timespec times[2] = {{0, UTIME_OMIT},
                                    {static_cast<time_t>(::time(nullptr) - age), 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        return file;
    };
    std::string orphan = describe(own + "orphan", 3600);
    std::string recent = describe(own + "recent", 5);
    std::string foreign = describe("other-tool-orphan", 3600);
    std::string described = describe(own + "kept", 3600);
    testing::writeFile(trash + "/files/" + own + "kept", "k");
    home.write(".cache/app/item", "x");

    auto result = run(cachePlan(home), Mode::trash, home);
    EXPECT_EQ(result.completedCount, 1);
    EXPECT_FALSE(exists(orphan));
    EXPECT_TRUE(exists(recent));  // perhaps a run that is moving its item right now
    EXPECT_TRUE(exists(foreign));
    EXPECT_TRUE(exists(described));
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

// The names in folder that this system gives folders it removes for good.
std::vector<std::string> stagingNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (LinuxCleanupJournal::isStagingName(entry.path().filename().string())) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// Regular files below path (none when it is missing), never through a link.
int filesBelow(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return 0;
    }
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        files += entry.is_regular_file() && !entry.is_symlink() ? 1 : 0;
    }
    return files;
}

bool holdsJournal(const TempHome& home) {
    const std::string folder = LinuxCleanHistory::directory(home.home());
    if (!exists(folder)) {
        return false;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".journal") {
            return true;
        }
    }
    return false;
}

// A permanent run of plan recorded as the programs record it; whether its
// last save worked.
bool recordedRun(const LinuxCleanupPlan& plan, const TempHome& home,
                 LinuxCleanupRecorder& recorder) {
    recorder.finishRun(LinuxCleanup::execute(plan, {.mode = Mode::permanent,
                                                    .home = home.home(),
                                                    .blockingProcess = kNothingRuns,
                                                    .progress = recorder.progress(),
                                                    .journal = recorder.journal()}));
    return recorder.finish();
}

// On a full disk no journal line is written: a folder is then removed in
// place and whole, as nothing could find a staged rest, though a stop comes
// while it goes; the stop ends the run before the next entry, the failure
// is logged once, and the record tells exactly what is gone.
TEST(LinuxCleanupExecution, WithoutItsJournalLineAFolderIsRemovedInPlaceAndWhole) {
    TempHome home;
    home.write(".cache/app/a-file", "a");
    for (int i = 0; i < 300; ++i) {
        home.write(".cache/app/b-folder/part-" + std::to_string(i), "p");
    }
    const std::string untouched = home.write(".cache/app/c-file", "c");
    const LinuxCleanupPlan plan = cachePlan(home);
    ASSERT_EQ(plan.entries.size(), 3u);

    std::vector<std::string> warnings;
    const log::Sink previous = log::setSink([&](log::Level level, std::string_view line) {
        if (level == log::Level::warning) {
            warnings.emplace_back(line);
        }
    });
    LinuxCleanupRecorder recorder(CleanupMode::permanent, home.home(), std::nullopt,
                                  {.journal = [](int, std::string_view) {
                                      errno = ENOSPC;
                                      return false;
                                  }});
    int checks = 0;
    CleanCancellation::withStopPredicate(
        [&] { return ++checks > 2; },  // from the third question on: within the folder
        [&] {
            recorder.finishRun(LinuxCleanup::execute(plan, {.mode = Mode::permanent,
                                                            .home = home.home(),
                                                            .blockingProcess = kNothingRuns,
                                                            .progress = recorder.progress(),
                                                            .journal = recorder.journal()}));
        });
    EXPECT_TRUE(recorder.finish());
    log::setSink(previous);

    EXPECT_EQ(checks, 3);  // once per entry, never within the folder
    EXPECT_TRUE(stagingNames(home.path(".cache/app")).empty());
    EXPECT_FALSE(exists(home.path(".cache/app/b-folder")));
    EXPECT_TRUE(exists(untouched));
    const std::vector<CleanupRecord> records = LinuxCleanHistory::load(home.home());
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].items.size(), 2u);
    EXPECT_EQ(records[0].items[0].originalPath, home.path(".cache/app/a-file"));
    EXPECT_EQ(records[0].items[1].originalPath, home.path(".cache/app/b-folder"));
    for (const auto& item : records[0].items) {
        EXPECT_EQ(item.state, State::deleted) << item.originalPath;
        EXPECT_FALSE(exists(item.originalPath));
    }
    EXPECT_FALSE(holdsJournal(home));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("journal not written"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(std::strerror(ENOSPC)), std::string::npos) << warnings[0];
}

// A disk that filled up since the last clean-up still takes the journal's
// first lines, in the room the history folder kept: the first folder of the
// plan is removed under its staging name with its line on disk, and the
// process killed after 100 of its files leaves it to the next load, which
// finishes it and records it deleted.
TEST(LinuxCleanupExecution, OnADiskFullSinceTheLastRunAFolderKeepsItsJournalLine) {
    TempHome home;
    testing::PrivateTmpfs volume(home.home(), 4);
    if (volume.unavailable()) {
        GTEST_SKIP() << "no small volume for the home: " << *volume.unavailable();
    }
    for (int i = 0; i < 300; ++i) {
        home.write(".cache/app/a-folder/part-" + std::to_string(i), "p");
    }
    home.write(".cache/app/b-file", "b");
    const std::string folder = home.path(".cache/app/a-folder");
    const LinuxCleanupPlan plan = cachePlan(home);
    ASSERT_EQ(plan.entries.size(), 2u);
    ASSERT_EQ(plan.entries[0].url, folder);
    {
        LinuxCleanupRecorder earlier(CleanupMode::permanent, home.home());
        ASSERT_TRUE(earlier.claim());
    }
    {
        const int filler =
            ::open(home.path("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(filler, 0);
        const std::string block(4096, 'f');
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, ENOSPC);
        ::close(filler);
    }

    std::fflush(stdout);
    const pid_t run = ::fork();
    if (run == 0) {
        LinuxCleanupRecorder recorder(CleanupMode::permanent, home.home());
        if (!recorder.claim()) {
            ::_exit(2);
        }
        int asked = 0;
        const LinuxStagedRemoval::Remover killedPartWay =
            [&](const DirectoryHandle& parent, const std::string& name,
                const DirectoryHandle& staged, const std::string& path,
                const LinuxPermanentRemoval::Stop& stop, const LinuxPermanentRemoval::Stop& last) {
                return LinuxPermanentRemoval::removeOpened(
                    parent, name, staged, path,
                    [&] {
                        if (++asked > 100) {
                            ::raise(SIGKILL);
                        }
                        return stop && stop();
                    },
                    nullptr, last);
            };
        LinuxCleanup::execute(plan, {.mode = Mode::permanent,
                                     .home = home.home(),
                                     .blockingProcess = kNothingRuns,
                                     .progress = recorder.progress(),
                                     .journal = recorder.journal(),
                                     .remover = killedPartWay});
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(filesBelow(folder), 0);

    const std::vector<CleanupRecord> records = LinuxCleanHistory::load(home.home());
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(stagingNames(home.path(".cache/app")).empty());
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].items.size(), 1u);
    EXPECT_EQ(records[0].items[0].originalPath, folder);
    EXPECT_EQ(records[0].items[0].state, State::deleted);
    EXPECT_TRUE(exists(home.path(".cache/app/b-file")));
}

// The staging name is taken away from the folder staged (moved out of its
// parent) and given to a link to a canary folder, a file or the canary
// folder itself: part-way through the removal, in the instant right after
// the stage rename (before the folder is opened there), or at the removal's
// last step; then the removal goes on with the folder it holds open, or
// fails there. Whatever takes the name never reaches the entry's name nor is
// removed, the folder that was staged is finished by the next history load
// wherever it comes back under its staging name, and the record says what
// became of the entry's files.
TEST(LinuxCleanupExecution, AStagingNameTakenDuringTheRemovalNeverReachesTheEntrysName) {
    enum class Taker { link, file, canaryFolder };
    enum class When { partWay, afterStage, lastStep };
    struct Case {
        const char* name;
        When when;
        Taker taker;
        bool fails;      // the removal fails after the swap
        bool comesBack;  // after the run the swap is undone
        State ran;       // what the run records
        int left;        // the entry's files left after the next load
    };
    const Case cases[] = {
        {"part-way, a link, the removal goes on, the folder comes back", When::partWay, Taker::link,
         false, true, State::deleted, 0},
        {"part-way, a file, the removal goes on", When::partWay, Taker::file, false, false,
         State::deleted, 0},
        {"part-way, the canary folder, the removal goes on", When::partWay, Taker::canaryFolder,
         false, false, State::deleted, 0},
        {"part-way, a link, the removal fails", When::partWay, Taker::link, true, false,
         State::failed, 151},
        {"part-way, the canary folder, the removal fails, the folder comes back", When::partWay,
         Taker::canaryFolder, true, true, State::failed, 0},
        {"after the stage rename, a link", When::afterStage, Taker::link, false, false,
         State::failed, 200},
        {"after the stage rename, a link, the folder comes back", When::afterStage, Taker::link,
         false, true, State::failed, 0},
        {"after the stage rename, the canary folder", When::afterStage, Taker::canaryFolder, false,
         false, State::failed, 200},
        {"at the last step, a link", When::lastStep, Taker::link, false, false, State::deleted, 0},
        {"at the last step, a link, the folder comes back", When::lastStep, Taker::link, false,
         true, State::deleted, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const std::string canary = home.path("canary");
        home.write("canary/keep", "precious");
        for (int i = 0; i < 200; ++i) {
            home.write(".cache/app/dir-00/part-" + std::to_string(100 + i), "p");
        }
        const std::string app = home.path(".cache/app");
        const std::string entry = app + "/dir-00";
        const std::string aside = home.path("aside");
        const LinuxCleanupPlan plan = cachePlan(home);
        ASSERT_EQ(plan.entries.size(), 1u);

        std::string staging;  // its full path, once the folder took it
        LinuxFileID staged{};
        bool taken = false;
        auto take = [&](const DirectoryHandle& parent, const std::string& name) {
            taken = true;
            staging = paths::join(app, name);
            struct stat st {};
            ASSERT_TRUE(parent.statChild(name, st));
            staged = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
            ASSERT_EQ(::renameat(parent.fd(), name.c_str(), AT_FDCWD, aside.c_str()), 0);
            switch (c.taker) {
                case Taker::link:
                    ASSERT_EQ(::symlinkat(canary.c_str(), parent.fd(), name.c_str()), 0);
                    break;
                case Taker::file:
                    testing::writeFile(staging, "not a folder");
                    break;
                case Taker::canaryFolder:
                    ASSERT_EQ(::renameat(AT_FDCWD, canary.c_str(), parent.fd(), name.c_str()), 0);
                    break;
            }
        };
        const LinuxStagedRemoval::Remover racer =
            [&](const DirectoryHandle& parent, const std::string& name,
                const DirectoryHandle& folder, const std::string& path,
                const LinuxPermanentRemoval::Stop& stop, const LinuxPermanentRemoval::Stop& last) {
                int asked = 0;
                LinuxPermanentRemoval::Tally tally = LinuxPermanentRemoval::removeOpened(
                    parent, name, folder, path,
                    [&] {
                        ++asked;
                        int error = 0;
                        const auto listed = folder.entries(error);
                        const bool emptied = listed && listed->empty();
                        if (!taken && ((c.when == When::partWay && asked == 50) ||
                                       (c.when == When::lastStep && emptied))) {
                            take(parent, name);
                            if (c.fails) {
                                return true;
                            }
                        }
                        return stop && stop();
                    },
                    nullptr, last);
                if (c.fails) {
                    tally.error = EACCES;
                    tally.errorPath = path + "/part-150";
                }
                return tally;
            };
        LinuxCleanupRecorder recorder(CleanupMode::permanent, home.home());
        const LinuxCleanupResult result = LinuxCleanup::execute(
            plan, {.mode = Mode::permanent,
                   .home = home.home(),
                   .blockingProcess = kNothingRuns,
                   .progress = recorder.progress(),
                   .journal = recorder.journal(),
                   .remover = racer,
                   .staged = [&](const DirectoryHandle& parent, const std::string& name) {
                       if (c.when == When::afterStage) {
                           take(parent, name);
                       }
                   }});
        recorder.finishRun(result);
        EXPECT_TRUE(recorder.finish());
        ASSERT_TRUE(taken);
        ASSERT_EQ(result.items.size(), 1u);
        EXPECT_EQ(result.items[0].state, c.ran);
        if (c.when == When::afterStage) {
            EXPECT_EQ(result.items[0].message, entry + ": changed during removal");
        } else if (c.fails) {
            ASSERT_TRUE(result.items[0].message);
            EXPECT_NE(result.items[0].message->find("partly removed: 49 files"), std::string::npos)
                << *result.items[0].message;
        }
        struct stat st {};
        EXPECT_TRUE(::lstat(entry.c_str(), &st) != 0 || !S_ISLNK(st.st_mode));

        if (c.comesBack) {
            if (c.taker == Taker::canaryFolder) {
                ASSERT_EQ(::rename(staging.c_str(), canary.c_str()), 0);
            } else {
                ASSERT_EQ(::unlink(staging.c_str()), 0);
            }
            ASSERT_EQ(::rename(aside.c_str(), staging.c_str()), 0);
        }
        const std::vector<CleanupRecord> records = LinuxCleanHistory::load(home.home());

        EXPECT_TRUE(::lstat(entry.c_str(), &st) != 0 || !S_ISLNK(st.st_mode));
        // The canary is whole, wherever it was put.
        const bool canaryAway = c.taker == Taker::canaryFolder && !c.comesBack;
        EXPECT_EQ(testing::readFile((canaryAway ? staging : canary) + "/keep"), "precious");
        // No folder that was staged is left under the staging name.
        const bool held = ::lstat(staging.c_str(), &st) == 0;
        if (held) {
            EXPECT_FALSE(S_ISDIR(st.st_mode) &&
                         static_cast<std::uint64_t>(st.st_ino) == staged.inode);
        }
        // The record: deleted exactly when nothing of the entry's files is left.
        const int left = filesBelow(entry) + filesBelow(aside);
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].items.size(), 1u);
        EXPECT_EQ(records[0].items[0].state, left == 0 ? State::deleted : State::failed) << left;
        EXPECT_EQ(left, c.left);
        // While another holds the staging name the line waits for the folder
        // to come back; once the name is free it goes, the record as it was.
        EXPECT_EQ(holdsJournal(home), held);
        if (held) {
            ASSERT_EQ(
                canaryAway ? ::rename(staging.c_str(), canary.c_str()) : ::unlink(staging.c_str()),
                0);
            EXPECT_EQ(LinuxCleanHistory::load(home.home()), records);
            EXPECT_FALSE(holdsJournal(home));
        }
    }
}

// A file system mounted inside a folder removed for good is never entered:
// its files stay, the rest of the folder goes, and the record says why, the
// same whether the run removes the folder under its staging name, in place
// (no journal line), or leaves it staged to a stop for the next load.
TEST(LinuxCleanupExecution, AFileSystemMountedInsideAFolderIsNeverEntered) {
    enum class Way { staged, inPlace, finishedByTheLoad };
    for (const Way way : {Way::staged, Way::inPlace, Way::finishedByTheLoad}) {
        SCOPED_TRACE(static_cast<int>(way));
        TempHome home;
        for (int i = 0; i < 10; ++i) {
            home.write(".cache/app/dir-00/part-" + std::to_string(i), "p");
        }
        const std::string entry = home.path(".cache/app/dir-00");
        const std::string mount = home.mkdirs(".cache/app/dir-00/mnt");
        testing::PrivateTmpfs tmpfs(mount, 1);
        if (tmpfs.unavailable()) {
            GTEST_SKIP() << "no second file system: " << *tmpfs.unavailable();
        }
        const std::string kept = mount + "/keep";
        testing::writeFile(kept, "precious");
        const LinuxCleanupPlan plan = cachePlan(home);
        ASSERT_EQ(plan.entries.size(), 1u);

        LinuxCleanupRecorder::Writer writer;
        if (way == Way::inPlace) {
            writer.journal = [](int, std::string_view) {
                errno = ENOSPC;
                return false;
            };
        }
        LinuxCleanupRecorder recorder(CleanupMode::permanent, home.home(), std::nullopt, writer);
        int asked = 0;
        CleanCancellation::withStopPredicate(
            [&] { return way == Way::finishedByTheLoad && ++asked > 4; },
            [&] { recordedRun(plan, home, recorder); });
        EXPECT_EQ(stagingNames(home.path(".cache/app")).size(),
                  way == Way::finishedByTheLoad ? 1u : 0u);
        const std::vector<CleanupRecord> records = LinuxCleanHistory::load(home.home());

        EXPECT_EQ(testing::readFile(kept), "precious");
        EXPECT_EQ(filesBelow(entry), 1);
        EXPECT_TRUE(stagingNames(home.path(".cache/app")).empty());
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].items.size(), 1u);
        const CleanupRecord::Item& item = records[0].items[0];
        EXPECT_EQ(item.state, State::failed);
        ASSERT_TRUE(item.message);
        EXPECT_EQ(item.message->rfind(
                      entry + ": holds another file system at " + mount + " (partly removed: ", 0),
                  0u)
            << *item.message;
        EXPECT_FALSE(holdsJournal(home));
    }
}

// One file among 2,000 that cannot be removed: the folder goes back in place
// holding what is left, and its record says it was partly removed, with the
// files and the bytes that went.
TEST(LinuxCleanupExecution, AFolderPartlyRemovedSaysSoWithWhatWentAndGoesBack) {
    if (!testing::runningAsRoot()) {
        GTEST_SKIP() << "needs root to give part of the tree to another user";
    }
    TempHome home;
    const std::string entry = home.path(".cache/app/thumbnails");
    for (int i = 0; i < 2000; ++i) {
        home.write(".cache/app/thumbnails/t-" + std::to_string(1000 + i), "t");
    }
    const std::string locked = home.write(".cache/app/thumbnails/zz-foreign/locked", "x");
    // Everything the user's own but one folder and its file.
    for (const auto& walked : std::filesystem::recursive_directory_iterator(home.root())) {
        ASSERT_EQ(
            ::lchown(walked.path().c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
    }
    ASSERT_EQ(::lchown(home.root().c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
    ASSERT_EQ(::chown(locked.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(paths::parent(locked).c_str(), 0, 0), 0);

    const auto outcome = testing::runUnprivileged([&] {
        const LinuxCleanupPlan plan = cachePlan(home);
        if (plan.entries.size() != 1) {
            return std::string("planned ") + std::to_string(plan.entries.size());
        }
        LinuxCleanupRecorder recorder(CleanupMode::permanent, home.home());
        recordedRun(plan, home, recorder);
        return std::to_string(plan.entries[0].sizeBytes);
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    const std::int64_t planned = std::stoll(outcome.output);

    EXPECT_TRUE(exists(locked));
    EXPECT_EQ(filesBelow(entry), 1);
    EXPECT_TRUE(stagingNames(home.path(".cache/app")).empty());
    const std::vector<CleanupRecord> records = LinuxCleanHistory::load(home.home());
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].items.size(), 1u);
    const CleanupRecord::Item& item = records[0].items[0];
    EXPECT_EQ(item.state, State::failed);
    const std::int64_t freed = planned - testing::allocatedBytes(locked);
    EXPECT_EQ(item.message, entry + ": " + std::strerror(EACCES) +
                                " (partly removed: 2,000 files, " + text::formatByteCount(freed) +
                                " freed)");
    // What went counts where freed bytes count.
    EXPECT_EQ(item.freedBytes, freed);
    EXPECT_EQ(records[0].knownFreedBytes(), freed);
    const std::vector<CleanupRecordSummary> summaries =
        LinuxCleanHistory::loadSummaries(home.home());
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].freedBytes(), freed);
    EXPECT_FALSE(holdsJournal(home));
}

}  // namespace
}  // namespace quorvel
