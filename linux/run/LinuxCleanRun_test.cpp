#include "linux/run/LinuxCleanRun.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "core/CleanCancellation.hpp"
#include "core/LocalModelStore.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/cleanup/LinuxCleanupJournal.hpp"
#include "linux/cleanup/LinuxCleanupRecorder.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "linux/models/LinuxLocalModelCleanup.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "tests/support/ModelStores.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using State = CleanupRecord::State;

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

const FileScanRule kCacheRule("test.cache", "Tool", "Cache", "", {"~/.cache/app"}, true);

// A home with count files in ~/.cache/app, each one plan entry.
struct CacheHome {
    explicit CacheHome(int count) {
        for (int i = 0; i < count; ++i) {
            files.push_back(home.write(".cache/app/item-" + std::to_string(100 + i), "x"));
        }
    }
    LinuxCleanupPlan plan() const {
        FileScanSnapshot row(kCacheRule, {home.path(".cache/app")}, 1, true);
        return LinuxCleanup::plan({row}, {kCacheRule}, home.home(), {});
    }
    std::vector<CleanupRecord> history() const { return LinuxCleanHistory::load(home.home()); }

    TempHome home;
    std::vector<std::string> files;  // in plan order
};

LinuxCleanRun::Steps quietSteps() {
    LinuxCleanRun::Steps steps;
    steps.blockingProcess = [](const std::string&) { return std::optional<std::string>(); };
    steps.runCommands = nullptr;
    return steps;
}

// Files, then model files, then commands, with the record on disk before the
// commands run and once more at the end, exactly as returned.
TEST(LinuxCleanRun, RunsFilesModelsThenCommandsAndRecordsThemInThatOrder) {
    CacheHome cache(3);
    cache.home.write(".cache/app/.git", "protected");  // refused by the plan: a skip line
    testing::writeData(cache.home, ".lmstudio/models/org/m/w.gguf", 20000);
    const LocalModelInventory inventory = LocalModelStore::inventory(cache.home.home(), {}, {});
    ASSERT_EQ(inventory.models.size(), 1u);

    LinuxCleanRun::Request request{
        .plan = cache.plan(),
        .modelPlan = LinuxLocalModelCleanup::plan(
            inventory, {LinuxLocalModels::ruleID(inventory.models[0].id)}),
        .commands = {FileScanSnapshot(
            FileScanRule("apt.downloads", "APT", "Downloads", "", {}, true), {}, 10, true)},
        .home = cache.home.home(),
        .skipped = {"Skipped Tool: its application was left running."}};
    ASSERT_EQ(request.plan.entries.size(), 3u);
    ASSERT_EQ(request.plan.skippedPaths.size(), 1u);
    EXPECT_EQ(LinuxCleanRun::itemCount(request), 5u);

    LinuxCleanRun::Steps steps = quietSteps();
    std::vector<std::pair<std::size_t, std::size_t>> told;
    steps.progress = [&](std::size_t done, std::size_t total) { told.emplace_back(done, total); };
    std::size_t recordedBeforeCommands = 0;
    steps.runCommands = [&](const std::vector<FileScanSnapshot>& rows) {
        const auto saved = cache.history();
        recordedBeforeCommands = saved.size() == 1 ? saved[0].items.size() : 0;
        return std::vector<CleanupRecord::Command>{
            {.id = rows.at(0).id(), .name = "APT", .succeeded = true}};
    };
    const LinuxCleanRun::Outcome outcome = LinuxCleanRun::run(request, steps);

    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(outcome.completed(), 4);
    EXPECT_TRUE(outcome.failures().empty());
    const CleanupRecord& record = outcome.record;
    ASSERT_EQ(record.items.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(record.items[i].originalPath, cache.files[i]);
        EXPECT_EQ(record.items[i].state, State::trashed);
        EXPECT_FALSE(exists(cache.files[i]));
    }
    EXPECT_EQ(record.items[3].categoryID, LinuxLocalModelCleanup::kCategoryID);
    EXPECT_FALSE(exists(cache.home.path(".lmstudio/models/org/m")));
    ASSERT_EQ(record.commands.size(), 1u);
    EXPECT_EQ(record.commands[0].id, "apt.downloads");
    EXPECT_EQ(record.skipped,
              (std::vector<std::string>{request.skipped[0], request.plan.skippedPaths[0]}));
    EXPECT_EQ(recordedBeforeCommands, 4u);
    EXPECT_EQ(cache.history(), std::vector<CleanupRecord>{record});

    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), std::make_pair(std::size_t{1}, std::size_t{5}));
    EXPECT_EQ(told.back(), std::make_pair(std::size_t{5}, std::size_t{5}));
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_LE(told[i - 1].first, told[i].first);
    }
}

// A run that stops part-way, as a kill would: while the entry after the first
// `done` hangs, the record on disk already lists exactly the entries done,
// after the first one at once and after later ones within a second.
TEST(LinuxCleanRun, ARunHeldPartWayAlreadyHasARecordOfTheItemsDone) {
    for (const std::size_t done : {std::size_t{1}, std::size_t{9}}) {
        SCOPED_TRACE(done);
        CacheHome cache(12);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<std::size_t> checked{0};
        LinuxCleanRun::Steps steps = quietSteps();
        steps.blockingProcess = [&](const std::string&) {
            if (++checked == done + 1) {
                released.wait();
            }
            return std::optional<std::string>();
        };
        auto running = std::async(std::launch::async, [&] {
            return LinuxCleanRun::run({.plan = cache.plan(), .home = cache.home.home()}, steps);
        });

        std::vector<CleanupRecord> saved;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((saved.size() != 1 || saved[0].items.size() < done) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            saved = cache.history();
        }
        release.set_value();
        ASSERT_EQ(saved.size(), 1u);
        ASSERT_EQ(saved[0].items.size(), done);
        for (std::size_t i = 0; i < done; ++i) {
            EXPECT_EQ(saved[0].items[i].originalPath, cache.files[i]);
            EXPECT_EQ(saved[0].items[i].state, State::trashed);
        }
        const LinuxCleanRun::Outcome outcome = running.get();
        EXPECT_EQ(outcome.record.items.size(), cache.files.size());
        EXPECT_EQ(cache.history(), std::vector<CleanupRecord>{outcome.record});
    }
}

// A stop request ends the run before the next entry and every later step;
// what was done is still saved. A history that cannot be written still
// returns the record, with the reason.
TEST(LinuxCleanRun, AStopEndsTheRunBetweenEntriesAndAFailedSaveSaysWhy) {
    CacheHome cache(5);
    std::atomic<int> entries{0};
    bool commandsRan = false;
    LinuxCleanRun::Steps steps = quietSteps();
    steps.blockingProcess = [&](const std::string&) {
        ++entries;
        return std::optional<std::string>();
    };
    steps.runCommands = [&](const std::vector<FileScanSnapshot>&) {
        commandsRan = true;
        return std::vector<CleanupRecord::Command>{};
    };
    const LinuxCleanRun::Request request{
        .plan = cache.plan(),
        .commands = {FileScanSnapshot(
            FileScanRule("brew.cleanup", "Homebrew", "Cleanup", "", {}, true), {}, 10, true)},
        .mode = CleanupMode::permanent,
        .home = cache.home.home()};
    const LinuxCleanRun::Outcome stopped = CleanCancellation::withStopPredicate(
        [&] { return entries >= 2; }, [&] { return LinuxCleanRun::run(request, steps); });
    EXPECT_EQ(stopped.record.items.size(), 2u);
    EXPECT_FALSE(commandsRan);
    EXPECT_TRUE(stopped.saved);
    ASSERT_EQ(cache.history().size(), 1u);
    EXPECT_EQ(cache.history()[0].items.size(), 2u);
    EXPECT_EQ(cache.history()[0].mode, CleanupMode::permanent);
    EXPECT_TRUE(exists(cache.files[2]));

    LinuxCleanRun::Request unwritable = request;
    unwritable.plan = cache.plan();
    unwritable.historyDirectory = cache.home.write("blocker", "x") + "/history";  // below a file
    const LinuxCleanRun::Outcome failed = LinuxCleanRun::run(unwritable, steps);
    EXPECT_FALSE(failed.saved);
    EXPECT_FALSE(failed.historyError.empty());
    EXPECT_EQ(failed.completed(), 3);
    EXPECT_EQ(failed.record.items.size(), 3u);
    EXPECT_TRUE(commandsRan);
}

// The recheck's rows sorted: commands of at least a byte, files planned
// without tool-command or model rows, models planned from the selection.
TEST(LinuxCleanRun, PrepareSortsRowsIntoFilesCommandsAndModels) {
    CacheHome cache(2);
    testing::writeData(cache.home, ".lmstudio/models/org/m/w.gguf", 20000);
    const LocalModelInventory inventory = LocalModelStore::inventory(cache.home.home(), {}, {});
    ASSERT_EQ(inventory.models.size(), 1u);
    auto row = [](const std::string& id, std::int64_t bytes, bool selected) {
        return FileScanSnapshot(FileScanRule(id, "Tool", id, "", {}, true), {}, bytes, selected);
    };
    const std::vector<FileScanSnapshot> fresh = {
        FileScanSnapshot(kCacheRule, {cache.home.path(".cache/app")}, 2, true),
        row("apt.downloads", 10, true),
        row("brew.cleanup", 0, true),          // nothing to run
        row("snap.disabled.core", 10, false),  // not selected
        row(LinuxLocalModels::ruleID(inventory.models[0].id), 20000, true),
    };
    const LinuxCleanRun::Work work =
        LinuxCleanRun::prepare(fresh, {kCacheRule}, inventory, cache.home.home(), {});
    ASSERT_EQ(work.commands.size(), 1u);
    EXPECT_EQ(work.commands[0].id(), "apt.downloads");
    EXPECT_EQ(work.plan.entries.size(), 2u);
    EXPECT_TRUE(work.plan.skippedPaths.empty());  // no command or model row was planned
    EXPECT_EQ(work.modelPlan.otherFiles,
              std::vector<std::string>{cache.home.path(".lmstudio/models/org/m")});
}

// The names in folder (Iterator: the folder's own entries, or all below it).
template <class Iterator>
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = Iterator(folder, ec); !ec && it != Iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

std::vector<std::string> namesBelow(const std::string& folder) {
    return namesIn<std::filesystem::recursive_directory_iterator>(folder);
}

std::vector<std::string> entriesOf(const std::string& folder) {
    return namesIn<std::filesystem::directory_iterator>(folder);
}

bool holdsStagedFolder(const std::string& folder) {
    for (const std::string& name : namesBelow(folder)) {
        if (name.rfind(LinuxCleanupJournal::kStagingPrefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// A run that ends at any point (the process ends as after kill -9: no
// destructor, no last save) right after its Nth item, or part-way through a
// folder's files, leaves after the next history load a record of exactly the
// entries gone from their place, no staged folder, no journal and no Trash
// description without its item.
TEST(LinuxCleanRun, ARunKilledAtAnyPointLeavesARecordOfExactlyWhatIsGone) {
    struct Case {
        CleanupMode mode;
        std::size_t afterItems;  // 0: not after an item
        int afterStopChecks;     // 0: not part-way (one check per entry, then per file)
    };
    std::vector<Case> cases;
    for (CleanupMode mode : {CleanupMode::trash, CleanupMode::permanent}) {
        for (std::size_t n : {1, 63, 64, 65}) {
            cases.push_back({mode, n, 0});
        }
    }
    constexpr int kFiles = 70;
    constexpr int kFolderFiles = 200;
    cases.push_back({CleanupMode::permanent, 0, kFiles + 1 + kFolderFiles / 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode == CleanupMode::trash ? "trash" : "permanent") + " after " +
                     std::to_string(c.afterItems) + " items, " + std::to_string(c.afterStopChecks) +
                     " checks");
        CacheHome cache(kFiles);
        // Last in plan order: a folder of its own files.
        const std::string folder = cache.home.path(".cache/app/zz-folder");
        for (int i = 0; i < kFolderFiles; ++i) {
            cache.home.write(".cache/app/zz-folder/part-" + std::to_string(i), "p");
        }
        std::vector<std::string> entries = cache.files;
        entries.push_back(folder);
        const LinuxCleanupPlan plan = cache.plan();
        ASSERT_EQ(plan.entries.size(), entries.size());

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            LinuxCleanRun::Steps steps = quietSteps();
            steps.progress = [&](std::size_t done, std::size_t) {
                if (done == c.afterItems) {
                    ::_exit(0);
                }
            };
            int checks = 0;
            CleanCancellation::withStopPredicate(
                [&] {
                    if (c.afterStopChecks != 0 && ++checks == c.afterStopChecks) {
                        ::_exit(0);
                    }
                    return false;
                },
                [&] {
                    return LinuxCleanRun::run(
                        {.plan = plan, .mode = c.mode, .home = cache.home.home()}, steps);
                });
            ::_exit(1);  // the run should have been ended
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        std::set<std::string> gone;
        for (const std::string& entry : entries) {
            if (!exists(entry)) {
                gone.insert(entry);
            }
        }
        if (c.afterItems != 0) {
            EXPECT_EQ(gone.size(), c.afterItems);
        } else {
            EXPECT_EQ(gone.size(), static_cast<std::size_t>(kFiles) + 1);  // the folder too
        }
        const std::vector<CleanupRecord> records = cache.history();
        ASSERT_EQ(records.size(), 1u);
        std::set<std::string> recorded;
        for (const auto& item : records[0].items) {
            recorded.insert(item.originalPath);
            if (c.mode == CleanupMode::trash) {
                EXPECT_EQ(item.state, State::trashed) << item.originalPath;
                ASSERT_TRUE(item.trashIdentifier);
                EXPECT_TRUE(exists(LinuxProjectTrash::homeDirectory(cache.home.home()) + "/files/" +
                                   *item.trashIdentifier));
            } else {
                EXPECT_EQ(item.state, State::deleted) << item.originalPath;
            }
        }
        EXPECT_EQ(recorded, gone);
        EXPECT_EQ(records[0].mode, c.mode);
        EXPECT_FALSE(holdsStagedFolder(cache.home.path(".cache")));
        for (const std::string& name :
             namesBelow(LinuxCleanHistory::directory(cache.home.home()))) {
            EXPECT_EQ(name.find(".journal"), std::string::npos) << name;
        }
        if (c.mode == CleanupMode::trash) {
            const std::string trash = LinuxProjectTrash::homeDirectory(cache.home.home());
            EXPECT_EQ(entriesOf(trash + "/files").size(), gone.size());
            EXPECT_EQ(entriesOf(trash + "/info").size(), gone.size());
        }
        // A second load finds nothing more to do.
        EXPECT_EQ(cache.history(), records);
    }
}

// Stopping never waits on one big entry: a stop part-way through a folder
// removed for good ends the run there, with the folder gone from its place
// and on record as deleted; the next history load removes the staged rest.
TEST(LinuxCleanRun, AStopPartWayThroughAFolderLeavesItStagedForTheNextLoad) {
    TempHome home;
    const std::string folder = home.path(".cache/app/big");
    for (int i = 0; i < 300; ++i) {
        home.write(".cache/app/big/part-" + std::to_string(i), "p");
    }
    FileScanSnapshot row(kCacheRule, {home.path(".cache/app")}, 1, true);
    const LinuxCleanupPlan plan = LinuxCleanup::plan({row}, {kCacheRule}, home.home(), {});
    ASSERT_EQ(plan.entries.size(), 1u);
    int checks = 0;
    const LinuxCleanRun::Outcome outcome = CleanCancellation::withStopPredicate(
        [&] { return ++checks > 20; },
        [&] {
            return LinuxCleanRun::run(
                {.plan = plan, .mode = CleanupMode::permanent, .home = home.home()}, quietSteps());
        });
    EXPECT_LT(checks, 40);  // it did not go on through the folder
    ASSERT_EQ(outcome.record.items.size(), 1u);
    EXPECT_EQ(outcome.record.items[0].state, State::deleted);
    EXPECT_TRUE(outcome.saved);
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(holdsStagedFolder(home.path(".cache/app")));

    const std::vector<CleanupRecord> records = LinuxCleanHistory::load(home.home());
    EXPECT_EQ(records, std::vector<CleanupRecord>{outcome.record});
    EXPECT_TRUE(namesBelow(home.path(".cache/app")).empty());
    // The record and its summary, the runs' lock and the next journal's
    // reserve; the journal is gone.
    const std::string id = outcome.record.id.string();
    std::vector<std::string> left = entriesOf(LinuxCleanHistory::directory(home.home()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{id + ".json", id + ".summary", "clean-up.lock",
                                              "journal.reserve"}));
}

// While one clean-up of a home runs (here another process's), a second one
// is refused whole: it touches and records nothing and says why. Once the
// first is over the same request runs.
TEST(LinuxCleanRun, ASecondCleanUpOfTheSameHomeIsRefusedWhileTheFirstRuns) {
    CacheHome cache(3);
    const LinuxCleanupPlan plan = cache.plan();
    int held[2];
    int release[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::close(held[0]);
        ::close(release[1]);
        LinuxCleanupRecorder recorder(CleanupMode::trash, cache.home.home());
        const char claimed = recorder.claim() ? 'y' : 'n';
        char ignored = 0;
        if (::write(held[1], &claimed, 1) != 1 || ::read(release[0], &ignored, 1) < 0) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(held[1]);
    ::close(release[0]);
    char claimed = 0;
    ASSERT_EQ(::read(held[0], &claimed, 1), 1);
    ASSERT_EQ(claimed, 'y');

    const LinuxCleanRun::Request request{
        .plan = plan, .mode = CleanupMode::permanent, .home = cache.home.home()};
    const LinuxCleanRun::Outcome refused = LinuxCleanRun::run(request, quietSteps());
    EXPECT_TRUE(refused.refused);
    EXPECT_EQ(refused.failures(),
              std::vector<std::string>{std::string(LinuxCleanupRecorder::kBusy)});
    EXPECT_EQ(refused.completed(), 0);
    EXPECT_TRUE(refused.saved);
    EXPECT_TRUE(refused.record.items.empty());
    for (const std::string& file : cache.files) {
        EXPECT_TRUE(exists(file)) << file;
    }
    EXPECT_TRUE(cache.history().empty());

    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    ::close(held[0]);
    const LinuxCleanRun::Outcome ran = LinuxCleanRun::run(request, quietSteps());
    EXPECT_FALSE(ran.refused);
    EXPECT_EQ(ran.completed(), 3);
    EXPECT_TRUE(ran.failures().empty());
    EXPECT_EQ(cache.history().size(), 1u);
}

// A lock that cannot be taken (replaced, while one run holds it, by a
// folder, a dangling link or a file its user cannot open) holds the next run
// back as a run going on does: it touches and records nothing and says why
// in one line, with the lock's path; the first run goes on and records alone.
// In a child of the unprivileged user when the tests run as root, for whom
// no file's mode bars anything.
TEST(LinuxCleanRun, ARunWhoseLockCannotBeTakenDoesNotStart) {
    struct Case {
        const char* name;
        std::function<void(const std::string& lock)> spoil;
        std::string why;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& lock) { ::mkdir(lock.c_str(), 0700); },
         std::strerror(EISDIR)},
        {"a dangling link",
         [](const std::string& lock) { ::symlink((lock + "-gone").c_str(), lock.c_str()); },
         "it is a symbolic link"},
        {"a file that cannot be opened",
         [](const std::string& lock) {
             testing::writeFile(lock, "");
             ::chmod(lock.c_str(), 0);
         },
         std::strerror(EACCES)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheHome cache(3);
        if (testing::runningAsRoot()) {
            for (const auto& walked :
                 std::filesystem::recursive_directory_iterator(cache.home.root())) {
                ASSERT_EQ(::lchown(walked.path().c_str(), testing::kUnprivilegedId,
                                   testing::kUnprivilegedId),
                          0);
            }
            ASSERT_EQ(::lchown(cache.home.root().c_str(), testing::kUnprivilegedId,
                               testing::kUnprivilegedId),
                      0);
        }
        const std::string lock = LinuxCleanHistory::directory(cache.home.home()) + "/clean-up.lock";
        const auto outcome = testing::runUnprivileged([&]() -> std::string {
            std::string wrong;
            auto expect = [&wrong](bool holds, const std::string& what) {
                wrong += holds ? "" : what + "\n";
            };
            const LinuxCleanupPlan plan = cache.plan();
            LinuxCleanupRecorder first(CleanupMode::permanent, cache.home.home());
            if (!first.claim()) {
                return "the first run was refused: " + first.refusal();
            }
            ::unlink(lock.c_str());
            c.spoil(lock);

            const LinuxCleanRun::Outcome refused = LinuxCleanRun::run(
                {.plan = plan, .mode = CleanupMode::permanent, .home = cache.home.home()},
                quietSteps());
            const std::string line = "The clean-up lock " + lock + " could not be taken: " + c.why;
            expect(refused.failures() == std::vector<std::string>{line},
                   "refused with: " + (refused.failures().empty() ? "" : refused.failures()[0]));
            expect(refused.completed() == 0 && refused.record.items.empty(), "the second ran");
            for (const std::string& file : cache.files) {
                expect(exists(file), file + " gone");
            }
            expect(cache.history().empty(), "the refused run recorded");

            first.finishRun(LinuxCleanup::execute(
                plan, {.mode = CleanupMode::permanent,
                       .home = cache.home.home(),
                       .blockingProcess = [](const std::string&) { return std::nullopt; },
                       .progress = first.progress(),
                       .journal = first.journal()}));
            expect(first.finish(), "the first run not saved: " + first.lastError());
            const std::vector<CleanupRecord> records = cache.history();
            expect(records.size() == 1 && records[0].items.size() == 3,
                   "records: " + std::to_string(records.size()));
            return wrong;
        });
        ASSERT_TRUE(outcome.ok) << outcome.output;
        EXPECT_EQ(outcome.output, "");
    }
}

}  // namespace
}  // namespace quorvel
