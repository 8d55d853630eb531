/*
 * Opens the settings window on the Risk Levels tab and checks the rendered tree: labels, scaled
 * fonts, the danger colour, dividers and the card's footer.
 */
#include <gmock/gmock.h>

#include "core/SettingsKeys.hpp"
#include "desktop/settings/SettingsWindow_test.hpp"

namespace quorvel {
namespace {

TEST_F(SettingsWindowTest, RiskLevelsListTheFourLabelsWithDividersBetween) {
    // Stored before open() so that the first render already uses it. Large scales by 1.2: 13
    // becomes 15.6 and 17 becomes 20.4.
    store->set(settings::fontSizePreference, std::string("large"));
    open();
    showTab("Risk Levels");
    ui::Query query = screen();
    EXPECT_TRUE(query.showsText("Risk Levels"));
    EXPECT_TRUE(query.showsText("Risk levels"));
    for (const char* title : {"SAFE", "WARNING", "DANGER", "PROTECTED"}) {
        auto found = query.findText(title);
        ASSERT_TRUE(found) << title;
        EXPECT_DOUBLE_EQ(found->environment.font.size, 13 * 1.2);
    }
    EXPECT_DOUBLE_EQ(query.findText("✓")->environment.font.size, 17 * 1.2);
    EXPECT_EQ(query.findText("DANGER")->environment.foreground, Palette::danger);
    EXPECT_EQ(
        query.findAll([](const ui::Node& node) { return node.kind == ui::Kind::divider; }).size(),
        1u + 3u);  // under the tab bar, and between the rows
    EXPECT_TRUE(
        query.showsText("Each result is labeled in the scan view. Quick Clean includes Safe "
                        "items only."));
    // The filled dot marks the chosen tab; showTab() presses the same label with a hollow one.
    EXPECT_TRUE(query.findButton("●  ⚠  Risk Levels"));
}

}  // namespace
}  // namespace quorvel
