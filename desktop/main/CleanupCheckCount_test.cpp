#include "desktop/main/CleanupCheckCount.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace quorvel {
namespace {

using Stage = CleanupCheckCount::Stage;

// The count of a clean-up expected to check 10 projects, 20 rules twice, 5
// rows and 2 of their projects, as the stages find more or less to do.
TEST(CleanupCheckCount, StagesFillTheirSharesAndOnlyGitsAnswersAreSaidToBeAwaited) {
    CleanupCheckCount count({10, 20, 20, 5, 2});
    auto shown = [&count] {
        const CleanupCheckCount::Shown s = count.shown();
        return std::tuple(s.done, s.total, s.askingGit);
    };
    EXPECT_EQ(shown(), std::tuple(0u, 57u, false));  // the projects are still being found
    count.count(Stage::projects, 3, 8);
    EXPECT_EQ(shown(), std::tuple(3u, 57u, true));
    // Fewer projects than expected: once all are checked the stage counts its share.
    count.count(Stage::projects, 8, 8);
    EXPECT_EQ(shown(), std::tuple(10u, 57u, false));
    // More rules than expected widen the total; a late, smaller report
    // changes nothing.
    count.count(Stage::measure, 12, 25);
    count.count(Stage::measure, 11, 25);
    EXPECT_EQ(shown(), std::tuple(22u, 62u, false));
    count.finish(Stage::projects);
    count.finish(Stage::measure);
    EXPECT_EQ(shown(), std::tuple(35u, 62u, false));
    count.count(Stage::remeasure, 25, 25);
    EXPECT_EQ(shown(), std::tuple(60u, 67u, false));
    // The plan's rows and projects side by side: Git alone is awaited once
    // the rows are planned.
    count.count(Stage::planProjects, 0, 2);
    count.count(Stage::planRows, 4, 5);
    EXPECT_EQ(shown(), std::tuple(64u, 67u, false));
    count.count(Stage::planRows, 5, 5);
    EXPECT_EQ(shown(), std::tuple(65u, 67u, true));
    count.count(Stage::planProjects, 2, 2);
    EXPECT_EQ(shown(), std::tuple(67u, 67u, false));
}

}  // namespace
}  // namespace quorvel
