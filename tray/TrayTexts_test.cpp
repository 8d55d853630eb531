/*
 * Pins the exact wording of the tray's labels, dialogs and result lines, and the coordinates at
 * which its overview window is placed. Each text test passes fixed figures to a builder and
 * compares the whole returned string, so a changed space, bullet or no-break space fails it. The
 * placement test runs a table of pointer and work-area figures through one function. The tests
 * share no objects, but the last-cleanup test changes the time zone of the whole process and does
 * not restore it.
 */
#include "TrayTexts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "TrayPlacement.hpp"

// g_format_size puts a no-break space between number and unit.
#define NBSP "\u00a0"

namespace quorvel::tray {
namespace {

TEST(TrayTexts, OverviewLabelsFollowTheFigures) {
    EXPECT_EQ(formatBytes(0), "0 bytes");
    EXPECT_EQ(formatBytes(1234567), "1.2" NBSP "MB");
    EXPECT_EQ(quickButtonLabel(0, 1), "✦  Quick Clean 0 bytes · to Trash");
    EXPECT_EQ(quickButtonLabel(1234567, 0), "✦  Quick Clean 1.2" NBSP "MB · permanent");
    // The figure shown is the total, 9876543210 / 10^9 rounded to 9.9 GB. The part about other
    // items appears because the total exceeds the quick amount; with both at 1000 it is dropped.
    EXPECT_EQ(overviewSubtitle(1000, 9876543210),
              "9.9" NBSP "GB found across categories · other items need review or uninstall");
    EXPECT_EQ(overviewSubtitle(1000, 1000), "1.0" NBSP "kB found across categories");
    // The unavailable flag wins over a usable figure, while a zero with history available is a
    // real value and not a dash.
    EXPECT_EQ(statisticValue(true, 5000), "—");
    EXPECT_EQ(statisticValue(false, 0), "0 bytes");
}

TEST(TrayTexts, LastCleanLine) {
    // The line is in local time, so the zone must be fixed before the first call: 1700000000 is
    // 22:13 on 14 November only in UTC.
    setenv("TZ", "UTC", 1);
    EXPECT_EQ(lastCleanLine(false, 1700000000, 1000), "Last clean 14 Nov 22:13  ·  1.0" NBSP "kB");
    EXPECT_EQ(lastCleanLine(true, 1700000000, 1000), "Cleaning history unavailable");
    // A zero time means that no cleanup was recorded, even though a freed size is passed.
    EXPECT_EQ(lastCleanLine(false, 0, 1000), "No cleaning history yet");
    // Beyond what a date can hold: no date rather than a broken line.
    EXPECT_EQ(lastCleanLine(false, std::numeric_limits<std::int64_t>::max(), 0),
              "No cleaning history yet");
}

TEST(TrayTexts, ConfirmationDialogNamesSizeAndMode) {
    EXPECT_EQ(confirmSecondaryText(1234567, 1),
              "About 1.2" NBSP
              "MB of safe filesystem caches will be rechecked and moved to Trash. No "
              "package-manager commands or caution categories are included. Trash must be "
              "emptied separately to reclaim disk space.");
    EXPECT_EQ(confirmSecondaryText(1234567, 0),
              "About 1.2" NBSP
              "MB of safe filesystem caches will be rechecked and PERMANENTLY DELETED. "
              "This cannot be restored from Trash. No package-manager commands or caution "
              "categories are included.");
    EXPECT_EQ(confirmAcceptLabel(1), "Move to Trash");
    EXPECT_EQ(confirmAcceptLabel(0), "Delete Permanently");
    EXPECT_EQ(quickCleanRunningText(1), "Rechecking safe caches before moving them to Trash…");
    EXPECT_EQ(quickCleanRunningText(0), "Rechecking safe caches before permanent deletion…");
}

TEST(TrayTexts, QuickCleanResultLineByModeAndHistoryOutcome) {
    QuickCleanReport report;
    report.completed = 3;
    report.bytes = 1500;
    report.skipped = 2;
    EXPECT_EQ(quickCleanResultText(report, 1),
              "Moved 3 items (1.5" NBSP
              "kB) to Trash. 2 skipped. Empty Trash to reclaim disk space.");
    EXPECT_EQ(quickCleanResultText(report, 0),
              "Permanently deleted 3 items (about 1.5" NBSP "kB). 2 skipped.");
    // The same report is reused, so only the history outcome changes. In Trash mode the notice
    // comes before the closing advice to empty Trash, because the user should inspect it first; in
    // permanent mode it ends the line as a warning.
    report.historyFailed = true;
    EXPECT_EQ(quickCleanResultText(report, 1),
              "Moved 3 items (1.5" NBSP
              "kB) to Trash. 2 skipped. History could not be saved; inspect "
              "Trash before emptying it. Empty Trash to reclaim disk space.");
    EXPECT_EQ(quickCleanResultText(report, 0), "Permanently deleted 3 items (about 1.5" NBSP
                                               "kB). 2 skipped. WARNING: Cleanup history "
                                               "could not be saved.");
}

TEST(TrayTexts, SkippedDialogListsEightLinesThenTheRest) {
    constexpr const char* kTail =
        "Nothing was removed from these locations. See Cleaning History for the full record.";
    std::vector<std::string> twelve;
    std::string expected;
    for (int i = 1; i <= 12; ++i) {
        // The tags must come through unescaped, since the labels show plain text.
        twelve.push_back("item " + std::to_string(i) + " <b>not markup</b>");
        if (i <= 8) {
            expected += "• item " + std::to_string(i) + " <b>not markup</b>\n";
        }
    }
    EXPECT_EQ(skippedPrimaryText(12), "12 cache items skipped");
    // Eight of the twelve lines are listed, leaving 12 - 8 = 4 for the closing count.
    EXPECT_EQ(skippedSecondaryText(12, twelve), expected + "…and 4 more.\n" + kTail);
    // With both items listed nothing remains, so no count line appears.
    EXPECT_EQ(skippedSecondaryText(2, {"a", "b"}), std::string("• a\n• b\n") + kTail);
    // The count is what the scanner reported, even when fewer lines arrived.
    EXPECT_EQ(skippedSecondaryText(5, {}), std::string("…and 5 more.\n") + kTail);
}

TEST(TrayTexts, ToolIconPathIsInTheInstallFolder) {
    EXPECT_EQ(toolIconPath("/opt/quorvel-linux", "Node.js"),
              "/opt/quorvel-linux/assets/tool-icons/nodejs.png");
}

TEST(TrayPlacement, OverviewStaysInsideTheWorkArea) {
    struct Case {
        int pointerX, width, areaX, areaY, areaWidth;
        int wantX, wantY;
    };
    // The wanted x is pointerX - width / 2, kept inside the area, and y is areaY + 4. For pointer
    // 1270, 1270 - 195 = 1075 would overrun the right edge, so x becomes 1280 - 390 = 890. In the
    // 300-wide area the right limit is -90, so the left edge has to take precedence.
    const Case cases[] = {
        {640, 390, 0, 0, 1280, 445, 4},       // centred under the pointer
        {1270, 390, 0, 27, 1280, 890, 31},    // near the right edge: whole window inside
        {10, 390, 0, 0, 1280, 0, 4},          // near the left edge
        {100, 390, 0, 0, 300, 0, 4},          // narrower than the window: pinned left
        {2000, 390, 1280, 0, 1920, 1805, 4},  // second monitor
    };
    for (const Case& c : cases) {
        OverviewPosition pos = overviewPosition(c.pointerX, c.width, c.areaX, c.areaY, c.areaWidth);
        // The pointer position differs in each row, so printing it identifies the failing case.
        EXPECT_EQ(pos.x, c.wantX) << c.pointerX;
        EXPECT_EQ(pos.y, c.wantY) << c.pointerX;
    }
}

}  // namespace
}  // namespace quorvel::tray
