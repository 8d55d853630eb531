/*
 * Checks the two StorageLeaders sections by building them from fixture rows and querying the
 * resulting node tree, with no window involved. The expected texts are compared as one ordered
 * list, so a change in ranking, wording or column order fails the test. Bar widths are read back
 * through fills, which tells a fill from its track by colour.
 */
#include "desktop/main/StorageLeaders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/main/ScanDashboardSectionsTesting.hpp"
#include "desktop/ui/Palette.hpp"

namespace quorvel {
namespace {

using testing::kGB;
using testing::makeRow;
using testing::SectionFixture;

// The widths of the leader bars' fills, in order.
std::vector<double> fills(const ui::Query& query) {
    // A fill with no explicit width is recorded as -1, which leaderFill cannot return, so it shows
    // up as a mismatch instead of dropping out of the list.
    std::vector<double> widths;
    for (const auto& found : query.findAll([](const ui::Node& node) {
             return node.kind == ui::Kind::rectangle && node.fill == Palette::accent;
         })) {
        widths.push_back(found.node->modifiers.frame.width.value_or(-1));
    }
    return widths;
}

TEST(StorageLeadersTest, LeadersRankByTotalWithProportionalBars) {
    SectionFixture fixture;
    // Given out of order on purpose of the ranking: Rust, Node.js and Python must come out by
    // size. Go, the smallest, is missing from the expected texts because the card ends after three
    // leaders.
    fixture.show({makeRow("python.pip", "Python", kGB / 10, false),
                  makeRow("node.npm", "Node.js", 10 * kGB, false),
                  makeRow("rust.cargo", "Rust", 40 * kGB, false),
                  makeRow("go.mod", "Go", kGB / 100, false)});
    ui::Node section = StorageLeaders::storageLeaders(fixture.model);
    ui::Query query(section);
    // Names, then bars, then totals: columns, so that the bars line up.
    EXPECT_EQ(query.texts(),
              (std::vector<std::string>{
                  "\U0001F3C6  STORAGE HALL OF SHAME", "Rs", "Rust", "\u2B21", "Node.js", "Py",
                  "Python", ScanDashboardModel::format(40 * kGB),
                  ScanDashboardModel::format(10 * kGB), ScanDashboardModel::format(kGB / 10)}));
    // Rust leads with 40 GB and fills the track; Node.js gets 150 * 10 / 40 = 37.5; Python's 0.1
    // GB works out at 0.375 and is raised to 5.
    EXPECT_EQ(fills(query), (std::vector<double>{150, 37.5, 5}));
    // The name's box is at least 140 wide; the name itself takes its own
    // width, so a longer one widens the column instead of running into its bar.
    const auto nameBoxes = query.findAll([](const ui::Node& node) {
        return node.kind == ui::Kind::row && node.modifiers.frame.minWidth == 140 &&
               node.children.size() == 1 && node.children[0].text == "Rust";
    });
    // Exactly one box must match: the row around the name, with the minimum width on it and the
    // text as its single child.
    EXPECT_EQ(nameBoxes.size(), 1U);
    EXPECT_TRUE(query.findText("Rust")->node->modifiers.frame.isEmpty());

    // The same model is rendered again with the larger text preference; the texts of 16 are
    // expected at 22.4, a factor of 1.4.
    fixture.model.stateForTesting().fontSizePreference = "extraLarge";
    ui::Node larger =
        testing::atTextSize(StorageLeaders::storageLeaders(fixture.model), fixture.model);
    ui::Query scaled(larger);
    EXPECT_DOUBLE_EQ(testing::fontSizeOf(scaled, "\U0001F3C6  STORAGE HALL OF SHAME"), 22.4);
    EXPECT_DOUBLE_EQ(testing::fontSizeOf(scaled, "Rust"), 22.4);

    // A single tool of 0 bytes is its own leader. The leader counts as 1, the fill works out at 0
    // and is raised to 5, so a bar still shows beside the zero total.
    SectionFixture single;
    single.show({makeRow("node.npm", "Node.js", 0, false)});
    ui::Node one = StorageLeaders::storageLeaders(single.model);
    ui::Query zero(one);
    EXPECT_EQ(fills(zero), (std::vector<double>{5}));
    EXPECT_TRUE(zero.showsText(ScanDashboardModel::format(0)));
}

TEST(StorageLeadersTest, OpportunitiesShowBadgeNamesAndQuickCleanBytes) {
    SectionFixture fixture;
    // Node.js has the larger row, 5 GB against 3 GB, but less ready for Quick Clean, 2 GB against
    // 3 GB. Python is expected first, so the test fails if the ranking or the figures follow the
    // row sizes.
    fixture.show({makeRow("node.npm", "Node.js", 5 * kGB, false),
                  makeRow("python.pip", "Python", 3 * kGB, false)});
    fixture.model.stateForTesting().quickReadyByCategory = {{"node.npm", 2 * kGB},
                                                            {"python.pip", 3 * kGB}};
    ui::Node section = StorageLeaders::cleanupOpportunities(fixture.model);
    ui::Query query(section);
    EXPECT_EQ(query.texts(),
              (std::vector<std::string>{"\u2726  Best cleanup opportunities",
                                        "Largest Safe caches available to Quick Clean now", "SAFE",
                                        "Python \u00B7 python.pip name", "python.pip summary",
                                        ScanDashboardModel::format(3 * kGB), "SAFE",
                                        "Node.js \u00B7 node.npm name", "node.npm summary",
                                        ScanDashboardModel::format(2 * kGB)}));
    // The ready bytes carry the accent colour. 3 GB appears once in the section, so the search by
    // text can mean no other node.
    EXPECT_EQ(query.findText(ScanDashboardModel::format(3 * kGB))->environment.foreground,
              Palette::accent);
}

}  // namespace
}  // namespace quorvel
