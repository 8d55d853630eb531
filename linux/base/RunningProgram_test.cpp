#include "linux/base/RunningProgram.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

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
