#include "core/FileScanSnapshot.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quorvel {
namespace {

FileScanRule rule(bool actionable = true) {
    return FileScanRule("node.npm", "Node.js", "npm Cache", "Downloaded npm packages.",
                        {"~/.npm/_cacache"}, true, actionable);
}

// Copies share one rule and paths; a copy, and only a copy, is a copy.
TEST(FileScanSnapshot, CopiesShareTheirMeasurementAndTellTheirOwn) {
    const FileScanSnapshot measured(rule(), {"/h/.npm/_cacache"}, 4096, true);
    const FileScanSnapshot copy = measured;
    EXPECT_EQ(&copy.rule(), &measured.rule());
    EXPECT_EQ(&copy.paths(), &measured.paths());
    EXPECT_TRUE(copy.isCopyOf(measured));

    const FileScanSnapshot unselected = measured.selecting(false);
    EXPECT_EQ(&unselected.rule(), &measured.rule());
    EXPECT_FALSE(unselected.isSelected());
    EXPECT_TRUE(measured.isSelected());
    EXPECT_FALSE(unselected.isCopyOf(measured));
    EXPECT_TRUE(unselected.selecting(true).isCopyOf(measured));
    EXPECT_TRUE(unselected.measuredAs(measured));

    // The same figures measured again are another measurement.
    const FileScanSnapshot again(rule(), {"/h/.npm/_cacache"}, 4096, true);
    EXPECT_FALSE(again.isCopyOf(measured));
    EXPECT_FALSE(again.measuredAs(measured));
    EXPECT_EQ(again.id(), measured.id());

    // A rule that is not actionable stays unselected, however selected.
    const FileScanSnapshot informational(rule(false), {}, 1, true);
    EXPECT_FALSE(informational.isSelected());
    EXPECT_FALSE(informational.selecting(true).isSelected());
}

TEST(FileScanSnapshot, ASnapshotMovedFromStaysWhole) {
    FileScanSnapshot measured(rule(), {"/h/.npm/_cacache"}, 4096, true);
    std::vector<FileScanSnapshot> rows;
    rows.push_back(std::move(measured));
    // NOLINTNEXTLINE(bugprone-use-after-move): the point of the test
    EXPECT_EQ(measured.id(), "node.npm");
    EXPECT_EQ(measured.paths(), std::vector<std::string>{"/h/.npm/_cacache"});
    FileScanSnapshot other(rule(), {}, 1, false);
    other = std::move(rows.front());
    EXPECT_EQ(rows.front().sizeBytes(), 4096);
    EXPECT_TRUE(other.isCopyOf(rows.front()));
}

}  // namespace
}  // namespace quorvel
