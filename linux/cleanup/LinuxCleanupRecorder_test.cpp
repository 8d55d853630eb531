#include "linux/cleanup/LinuxCleanupRecorder.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/CleanCancellation.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using Clock = LinuxCleanupRecorder::Clock;

// However fast its items come, a run writes its whole record a bounded number
// of times: with its first item, then at most once a second of the run, and
// at the end. The clock is the test's: each item takes the given time.
TEST(LinuxCleanupRecorder, FiftyThousandFastItemsWriteTheWholeRecordABoundedNumberOfTimes) {
    constexpr std::size_t kItems = 50'000;
    struct Case {
        std::chrono::microseconds perItem;
        std::size_t writes;  // at most
    };
    for (const Case& c :
         {Case{std::chrono::microseconds(0), 2}, Case{std::chrono::microseconds(100), 2 + 5},
          Case{std::chrono::microseconds(1000), 2 + 50}}) {
        SCOPED_TRACE(c.perItem.count());
        testing::TempHome home;
        Clock::time_point now{};
        std::size_t writes = 0;
        std::size_t itemsWritten = 0;
        LinuxCleanupRecorder recorder(CleanupMode::permanent, home.home(), std::nullopt,
                                      {.save =
                                           [&](const CleanupRecord& record) {
                                               ++writes;
                                               itemsWritten += record.items.size();
                                           },
                                       .now = [&] { return now; }});
        LinuxCleanup::Progress progress = recorder.progress();
        LinuxCleanupResult result;
        result.mode = CleanupMode::permanent;
        for (std::size_t i = 0; i < kItems; ++i) {
            now += c.perItem;
            CleanupRecord::Item item;
            item.originalPath = "/x/" + std::to_string(i);
            result.items.push_back(std::move(item));
            progress(result);
        }
        recorder.finishRun(result);
        EXPECT_TRUE(recorder.finish());
        EXPECT_LE(writes, c.writes);
        EXPECT_GE(writes, 2u);  // the first item, and the end
        EXPECT_EQ(recorder.record().items.size(), kItems);
        EXPECT_LE(itemsWritten, writes * kItems);
    }
}

// A write that costs more than a fiftieth of the time between two writes is
// spread out further, so that the run's cost stays linear.
TEST(LinuxCleanupRecorder, ASlowWriteIsRepeatedLessOften) {
    testing::TempHome home;
    Clock::time_point now{};
    std::size_t writes = 0;
    LinuxCleanupRecorder recorder(CleanupMode::trash, home.home(), std::nullopt,
                                  {.save =
                                       [&](const CleanupRecord&) {
                                           ++writes;
                                           now += std::chrono::milliseconds(500);
                                       },
                                   .now = [&] { return now; }});
    LinuxCleanup::Progress progress = recorder.progress();
    LinuxCleanupResult result;
    // 100 s of items, a millisecond each: 25 s between two writes at least.
    for (int i = 0; i < 100'000; ++i) {
        now += std::chrono::milliseconds(1);
        result.items.push_back(CleanupRecord::Item{});
        progress(result);
    }
    recorder.finishRun(result);
    recorder.finish();
    EXPECT_LE(writes, 2u + 100 / 25);
}

// A killed run's record is dated by the start of the run, whether the kill
// came before its first write (its journal alone tells it) or after some.
// The clock is the test's and moves on each time it is read.
TEST(LinuxCleanupRecorder, AKilledRunIsDatedByItsStartWhateverTheMoment) {
    struct Case {
        const char* name;
        std::size_t afterItems;  // 0: not after an item
        int afterStopChecks;     // 0: not part-way through the first entry
        std::size_t items;       // on record after the next load
    };
    for (const Case& c :
         {Case{"part-way through its first entry", 0, 5, 1}, Case{"after five items", 5, 0, 5}}) {
        SCOPED_TRACE(c.name);
        testing::TempHome home;
        for (int i = 0; i < 100; ++i) {
            home.write(".cache/app/a-folder/part-" + std::to_string(i), "p");
        }
        for (int i = 0; i < 10; ++i) {
            home.write(".cache/app/file-" + std::to_string(i), "x");
        }
        const FileScanRule rule("test.cache", "Tool", "Cache", "", {"~/.cache/app"}, true);
        const LinuxCleanupPlan plan = LinuxCleanup::plan(
            {FileScanSnapshot(rule, {home.path(".cache/app")}, 1, true)}, {rule}, home.home(), {});
        ASSERT_EQ(plan.entries.size(), 11u);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            double clock = 1000;
            LinuxCleanupRecorder recorder(CleanupMode::permanent, home.home(), std::nullopt,
                                          {.date = [&] {
                                              clock += 100;
                                              return Date{clock};
                                          }});
            LinuxCleanup::Progress progress = recorder.progress();
            int checks = 0;
            CleanCancellation::withStopPredicate(
                [&] {
                    if (c.afterStopChecks != 0 && ++checks == c.afterStopChecks) {
                        ::_exit(0);
                    }
                    return false;
                },
                [&] {
                    LinuxCleanup::execute(
                        plan, {.mode = CleanupMode::permanent,
                               .home = home.home(),
                               .blockingProcess =
                                   [](const std::string&) { return std::optional<std::string>(); },
                               .progress =
                                   [&](const LinuxCleanupResult& soFar) {
                                       progress(soFar);
                                       if (soFar.items.size() == c.afterItems) {
                                           ::_exit(0);
                                       }
                                   },
                               .journal = recorder.journal()});
                });
            ::_exit(1);  // the run should have been ended
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        const std::vector<CleanupRecord> records = LinuxCleanHistory::load(home.home());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].date, Date{1100});
        EXPECT_EQ(records[0].items.size(), c.items);
    }
}

}  // namespace
}  // namespace quorvel
