#include "linux/base/RunningProgram.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(RunningProgram, StartTicksAreCountedAfterTheLastParenthesis) {
    // Fields 3 to 21, then the start time.
    const std::string rest = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 4242 99 100";
    struct Case {
        std::string stat;
        std::optional<unsigned long long> ticks;
    };
    for (const auto& c : std::vector<Case>{
             {"123 (quorvel)" + rest, 4242},
             // A command name with blanks and a ") " of its own.
             {"123 (a b) 7 8 (c)" + rest, 4242},
             {"123 (quorvel) S 1 2 3", std::nullopt},
             {"123 (quorvel)", std::nullopt},
             {"no parenthesis at all", std::nullopt},
             {"123 (quorvel) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 x12 99", std::nullopt},
         }) {
        EXPECT_EQ(RunningProgram::startTicks(c.stat), c.ticks) << c.stat;
    }
}

TEST(RunningProgram, TheProcessStartedBeforeNowAndNotLongAgo) {
    const timespec before = RunningProgram::bootTimeNow();
    const std::int64_t since = RunningProgram::millisecondsSinceStart(before);
    EXPECT_GE(since, 0);
    EXPECT_LT(since, 10 * 60 * 1000);  // a test program is younger than its suite's limit
    timespec later = before;
    later.tv_sec += 2;
    EXPECT_NEAR(RunningProgram::millisecondsSinceStart(later), since + 2000, 1);
}

}  // namespace
}  // namespace quorvel
