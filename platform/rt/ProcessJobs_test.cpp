#include "platform/rt/ProcessJobs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace quorvel::rt {
namespace {

using namespace std::chrono_literals;

// The end of a program waits for its ordinary and lasting jobs, and not for a
// skippable one, which it only counts (a wait for all jobs still sees it);
// the lasting listener hears of the first lasting job and of the last one
// only.
TEST(ProcessJobs, TheEndWaitsForOrdinaryAndLastingJobsButNotForSkippableOnes) {
    ASSERT_TRUE(ProcessJobs::waitForAll(0ms));
    std::vector<bool> heard;
    ProcessJobs::setLastingListener([&heard](bool running) { heard.push_back(running); });
    {
        std::optional<ProcessJobs::Job> skippable(ProcessJobs::Kind::skippable);
        EXPECT_TRUE(ProcessJobs::waitForRequired(0ms));
        EXPECT_FALSE(ProcessJobs::waitForAll(0ms));
        EXPECT_EQ(ProcessJobs::skippableJobs(), 1);
        EXPECT_EQ(ProcessJobs::lastingJobs(), 0);
        {
            ProcessJobs::Job ordinary;
            EXPECT_FALSE(ProcessJobs::waitForRequired(0ms));
        }
        {
            ProcessJobs::Job first(ProcessJobs::Kind::lasting);
            ProcessJobs::Job second(ProcessJobs::Kind::lasting);
            EXPECT_EQ(ProcessJobs::lastingJobs(), 2);
            EXPECT_FALSE(ProcessJobs::waitForRequired(0ms));
        }
        EXPECT_TRUE(ProcessJobs::waitForRequired(0ms));
        skippable.reset();
        EXPECT_EQ(ProcessJobs::skippableJobs(), 0);
        EXPECT_TRUE(ProcessJobs::waitForAll(0ms));
    }
    ProcessJobs::setLastingListener(nullptr);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace quorvel::rt
