/*
 * Checks CategoryTotals::calculate against one table, where each case gives its rows and the five
 * sums expected from them. The cases start with single rows, go on to blobs shared by rows that
 * disagree on selection, actionability or size, and end with a mixture and with sums at the int64
 * limit.
 */
#include <gtest/gtest.h>

#include "core/CategoryTotals.hpp"

namespace quorvel {
namespace {

// Builds a row from positional values to keep the table short. The blobs come last and default to
// none, which makes a plain row that counts by its own size.
CategorySizeSnapshot row(std::optional<std::int64_t> size, bool selected, bool actionable,
                         bool uninstall = false, std::map<std::string, std::int64_t> blobs = {}) {
    return {.sizeBytes = size,
            .isSelected = selected,
            .isActionable = actionable,
            .isUninstallOnly = uninstall,
            .referencedBlobs = std::move(blobs)};
}

TEST(CategoryTotals, Table) {
    // In the mixed case the total is 100 + 20 + 5 + 7 = 132, with "m" counted once although two
    // rows name it. Selected is 100 + 5 = 105, because one owner of "m" is not selected, and the
    // informational 30 stays outside the total.
    struct Case {
        const char* what;
        std::vector<CategorySizeSnapshot> rows;
        // total, cleanable, informational, uninstall, selected
        CategoryTotals expected;
    } cases[] = {
        {"empty", {}, {0, 0, 0, 0, 0}},
        {"selected actionable row", {row(100, true, true)}, {100, 100, 0, 0, 100}},
        {"informational row", {row(100, true, false)}, {0, 0, 100, 0, 0}},
        {"absent size", {row(std::nullopt, true, true)}, {0, 0, 0, 0, 0}},
        {"negative size", {row(-5, true, true)}, {0, 0, 0, 0, 0}},
        {"uninstall only", {row(70, true, true, true)}, {70, 0, 0, 70, 70}},
        {"shared blob, both selected",
         {row(1, true, true, false, {{"k", 50}}), row(2, true, true, false, {{"k", 50}})},
         {50, 50, 0, 0, 50}},
        {"shared blob, one selected",
         {row(1, true, true, false, {{"k", 50}}), row(2, false, true, false, {{"k", 50}})},
         {50, 50, 0, 0, 0}},
        {"shared blob, one informational owner",
         {row(1, true, true, false, {{"k", 50}}), row(2, true, false, false, {{"k", 50}})},
         {50, 0, 50, 0, 0}},
        {"blob rows ignore their own size and uninstall flag",
         {row(999, true, true, true, {{"k", 10}})},
         {10, 10, 0, 0, 10}},
        {"a blob named with two sizes counts the larger",
         {row(0, true, true, false, {{"k", 40}}), row(0, true, true, false, {{"k", 60}})},
         {60, 60, 0, 0, 60}},
        {"the larger size stands in either order",
         {row(0, true, true, false, {{"k", 60}}), row(0, true, true, false, {{"k", 40}})},
         {60, 60, 0, 0, 60}},
        {"a negative size does not lower a blob",
         {row(0, true, true, false, {{"k", 60}}), row(0, false, true, false, {{"k", -1}})},
         {60, 60, 0, 0, 0}},
        {"negative blob size",
         {row(0, true, true, false, {{"k", -40}}), row(10, true, true)},
         {10, 10, 0, 0, 10}},
        {"mixed rows and blobs",
         {row(100, true, true), row(20, false, true), row(30, false, false),
          row(0, true, true, false, {{"k", 5}, {"m", 7}}), row(0, false, true, false, {{"m", 7}})},
         {132, 132, 30, 0, 105}},
        {"sums are held at the limit",
         {row(INT64_MAX, true, true), row(INT64_MAX, true, true)},
         {INT64_MAX, INT64_MAX, 0, 0, INT64_MAX}},
    };
    for (const auto& c : cases) {
        // The comparison covers all five sums at once, so the case's description is printed to
        // tell which one failed.
        EXPECT_EQ(CategoryTotals::calculate(c.rows), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace quorvel
