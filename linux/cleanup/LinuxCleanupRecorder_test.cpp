#include "linux/cleanup/LinuxCleanupRecorder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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
        LinuxCleanupRecorder recorder(CleanupRecord::Mode::permanent, home.home(), std::nullopt,
                                      {.save =
                                           [&](const CleanupRecord& record) {
                                               ++writes;
                                               itemsWritten += record.items.size();
                                           },
                                       .now = [&] { return now; }});
        LinuxCleanup::Progress progress = recorder.progress();
        LinuxCleanupResult result;
        result.mode = LinuxCleanupMode::permanent;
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
    LinuxCleanupRecorder recorder(CleanupRecord::Mode::trash, home.home(), std::nullopt,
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

}  // namespace
}  // namespace quorvel
