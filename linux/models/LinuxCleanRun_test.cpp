/*
 * Runs LinuxCleanRun against a temporary home and checks what it returns against what it leaves on
 * disk. CacheHome supplies files to clean and reads the saved history back, and quietSteps
 * supplies callbacks that find nothing blocking. Each run test replaces some of those callbacks to
 * count entries, hold the run or read the history from inside it, so order and timing are seen
 * from within. The last test covers prepare, which sorts scan rows into the work a run receives.
 */
#include "linux/models/LinuxCleanRun.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "core/CleanCancellation.hpp"
#include "core/LocalModelStore.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/models/LinuxLocalModelCleanup.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "tests/support/ModelStores.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using State = CleanupRecord::State;

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Shared by the scan row and the rule list handed to the planner, so both speak of the same rule
// id.
const FileScanRule kCacheRule("test.cache", "Tool", "Cache", "", {"~/.cache/app"}, true);

// A home with count files in ~/.cache/app, each one plan entry.
struct CacheHome {
    explicit CacheHome(int count) {
        for (int i = 0; i < count; ++i) {
            // Starting at 100 keeps every number at three digits, so name order equals creation
            // order: 12 files run from item-100 to item-111. Counting from 0 would put item-10
            // before item-9, and the comparisons by index with the plan would fail.
            files.push_back(home.write(".cache/app/item-" + std::to_string(100 + i), "x"));
        }
    }
    LinuxCleanupPlan plan() const {
        // The row is built anew on each call and the plan is made from what is in the folder then,
        // so a plan taken after a run lists only the files still there.
        FileScanSnapshot row(kCacheRule, {home.path(".cache/app")}, 1, true);
        return LinuxCleanup::plan({row}, {kCacheRule}, home.home(), {});
    }
    std::vector<CleanupRecord> history() const { return LinuxCleanHistory::load(home.home()); }

    TempHome home;
    std::vector<std::string> files;  // in plan order
};

// The base for the run tests: no process ever blocks an entry and no command runner is set. A test
// that needs either one assigns its own callback over it.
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
    // Three cache files, one model folder and one command make 5. The two skip lines are not work
    // and do not count.
    EXPECT_EQ(LinuxCleanRun::itemCount(request), 5u);

    LinuxCleanRun::Steps steps = quietSteps();
    std::vector<std::pair<std::size_t, std::size_t>> told;
    steps.progress = [&](std::size_t done, std::size_t total) { told.emplace_back(done, total); };
    // Filled in from inside the command step by reading the history on disk, since after the run
    // it would be too late to tell an early save from the final one.
    std::size_t recordedBeforeCommands = 0;
    steps.runCommands = [&](const std::vector<FileScanSnapshot>& rows) {
        const auto saved = cache.history();
        recordedBeforeCommands = saved.size() == 1 ? saved[0].items.size() : 0;
        return std::vector<CleanupRecord::Command>{
            {.id = rows.at(0).id(), .name = "APT", .succeeded = true}};
    };
    const LinuxCleanRun::Outcome outcome = LinuxCleanRun::run(request, steps);

    EXPECT_TRUE(outcome.saved);
    // Three files and one model folder. The command succeeded too, but it is reported in
    // record.commands and not in this count.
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
    // The request's own skip lines come first, then the paths the plan refused.
    EXPECT_EQ(record.skipped,
              (std::vector<std::string>{request.skipped[0], request.plan.skippedPaths[0]}));
    EXPECT_EQ(recordedBeforeCommands, 4u);
    // The save before the commands and the one at the end must leave a single record, so the later
    // one replaces the earlier instead of adding to it.
    EXPECT_EQ(cache.history(), std::vector<CleanupRecord>{record});

    ASSERT_FALSE(told.empty());
    // The first call comes with one item already done, not with zero, and the last one reaches the
    // full total. In between the count may repeat but must not fall.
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
        // The callback waits on this from the run's own thread, while the test thread decides when
        // to release it.
        std::shared_future<void> released = release.get_future().share();
        std::atomic<std::size_t> checked{0};
        LinuxCleanRun::Steps steps = quietSteps();
        steps.blockingProcess = [&](const std::string&) {
            // Counts one check per entry. With done = 9 the tenth check waits, so nine entries are
            // finished and the tenth has not been touched. Later checks no longer equal done + 1
            // and pass straight through.
            if (++checked == done + 1) {
                released.wait();
            }
            return std::optional<std::string>();
        };
        auto running = std::async(std::launch::async, [&] {
            return LinuxCleanRun::run({.plan = cache.plan(), .home = cache.home.home()}, steps);
        });

        std::vector<CleanupRecord> saved;
        // The deadline only keeps a run that never saves from looping forever; the assertions
        // after the loop decide the result.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((saved.size() != 1 || saved[0].items.size() < done) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            saved = cache.history();
        }
        // Must come before the assertions. A failing ASSERT returns from the test, and the future
        // from std::async waits in its destructor for the run to end, which it could not do while
        // the callback is still held.
        release.set_value();
        ASSERT_EQ(saved.size(), 1u);
        // The held entry must not be listed yet, so the count has to match exactly.
        ASSERT_EQ(saved[0].items.size(), done);
        for (std::size_t i = 0; i < done; ++i) {
            EXPECT_EQ(saved[0].items[i].originalPath, cache.files[i]);
            EXPECT_EQ(saved[0].items[i].state, State::trashed);
        }
        const LinuxCleanRun::Outcome outcome = running.get();
        EXPECT_EQ(outcome.record.items.size(), cache.files.size());
        // The finished record takes the place of the partial one seen above.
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
        .mode = LinuxCleanupMode::permanent,
        .home = cache.home.home()};
    // The check for the second entry raises the counter to 2, but that entry is still removed. The
    // stop is seen before the third, which leaves 2 items in the record and files[2] on disk.
    const LinuxCleanRun::Outcome stopped = CleanCancellation::withStopPredicate(
        [&] { return entries >= 2; }, [&] { return LinuxCleanRun::run(request, steps); });
    EXPECT_EQ(stopped.record.items.size(), 2u);
    EXPECT_FALSE(commandsRan);
    EXPECT_TRUE(stopped.saved);
    ASSERT_EQ(cache.history().size(), 1u);
    EXPECT_EQ(cache.history()[0].items.size(), 2u);
    EXPECT_EQ(cache.history()[0].mode, CleanupRecord::Mode::permanent);
    EXPECT_TRUE(exists(cache.files[2]));

    LinuxCleanRun::Request unwritable = request;
    // Two of the five files are gone by now, so a fresh plan holds the remaining 3.
    unwritable.plan = cache.plan();
    unwritable.historyDirectory = cache.home.write("blocker", "x") + "/history";  // below a file
    // The counter is still past 2, but the stop predicate applied only to the call wrapped above,
    // so this run goes to its end.
    const LinuxCleanRun::Outcome failed = LinuxCleanRun::run(unwritable, steps);
    EXPECT_FALSE(failed.saved);
    EXPECT_FALSE(failed.historyError.empty());
    EXPECT_EQ(failed.completed(), 3);
    EXPECT_EQ(failed.record.items.size(), 3u);
    // Still false after the stopped run, so it was this run that reached the commands, although
    // its history could not be written.
    EXPECT_TRUE(commandsRan);
}

// The recheck's rows sorted: commands of at least a byte, files planned
// without tool-command or model rows, models planned from the selection.
TEST(LinuxCleanRun, PrepareSortsRowsIntoFilesCommandsAndModels) {
    CacheHome cache(2);
    testing::writeData(cache.home, ".lmstudio/models/org/m/w.gguf", 20000);
    const LocalModelInventory inventory = LocalModelStore::inventory(cache.home.home(), {}, {});
    ASSERT_EQ(inventory.models.size(), 1u);
    // Builds a row whose rule has no paths, as command and model rows have, so only its id, size
    // and selection tell them apart.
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
    // The two cache files alone; rows for commands and models must not add entries here.
    EXPECT_EQ(work.plan.entries.size(), 2u);
    EXPECT_TRUE(work.plan.skippedPaths.empty());  // no command or model row was planned
    // The model is planned as its whole folder, not as the single weights file in it.
    EXPECT_EQ(work.modelPlan.otherFiles,
              std::vector<std::string>{cache.home.path(".lmstudio/models/org/m")});
}

}  // namespace
}  // namespace quorvel
