#include "desktop/main/CleanupCheckCount.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace quorvel {
namespace {

using Stage = CleanupCheckCount::Stage;

// The count of a clean-up expected to check 10 projects, 20 rules twice, 5
// rows and 2 of their projects, as the stages find more or less to do: the
// total shown first holds to the end, and the count never goes back.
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
    // More rules than expected fill the share in proportion (12 of 25 is 9
    // of 20); a late, smaller report changes nothing.
    count.count(Stage::measure, 12, 25);
    count.count(Stage::measure, 11, 25);
    EXPECT_EQ(shown(), std::tuple(19u, 57u, false));
    count.finish(Stage::projects);
    count.finish(Stage::measure);
    EXPECT_EQ(shown(), std::tuple(30u, 57u, false));
    // A total that grows after a figure was shown does not take it back.
    count.count(Stage::remeasure, 10, 20);
    EXPECT_EQ(shown(), std::tuple(40u, 57u, false));
    count.count(Stage::remeasure, 12, 40);
    EXPECT_EQ(shown(), std::tuple(40u, 57u, false));
    count.count(Stage::remeasure, 40, 40);
    EXPECT_EQ(shown(), std::tuple(50u, 57u, false));
    // The plan's rows and projects side by side: Git alone is awaited once
    // the rows are planned.
    count.count(Stage::planProjects, 0, 2);
    count.count(Stage::planRows, 4, 5);
    EXPECT_EQ(shown(), std::tuple(54u, 57u, false));
    count.count(Stage::planRows, 5, 5);
    EXPECT_EQ(shown(), std::tuple(55u, 57u, true));
    count.count(Stage::planProjects, 2, 2);
    EXPECT_EQ(shown(), std::tuple(57u, 57u, false));
}

}  // namespace
}  // namespace quorvel
