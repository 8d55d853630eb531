/*
 * Checks the dashboard's wording and decisions, mostly against literal strings, so changing a text
 * means changing it here too. The first test covers the status lines and the Clean button's
 * conditions, the second icon names, tri-state and checkboxes, the third project, network and
 * footer texts. The tests share no data and can run in any order. Two checks lean on other code:
 * the banner's age comes from LinuxScanCache::relativeAge, and the saved total is summed from
 * summaries built by CleanupRecordSummary::of.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "linux/scan/LinuxDashboardTexts.hpp"
#include "linux/scan/LinuxScanCache.hpp"

namespace quorvel {
namespace {

TEST(LinuxDashboardStatus, TitlesLinesAndBanner) {
    EXPECT_EQ(LinuxDashboardStatus::cleanTitle(false, true, false, "3.2 GB"), "Cleaning\u2026");
    // With both flags set, cleaning wins over estimating.
    EXPECT_EQ(LinuxDashboardStatus::cleanTitle(false, true, true, "3.2 GB"), "Cleaning\u2026");
    EXPECT_EQ(LinuxDashboardStatus::cleanTitle(true, false, false, "0 B"), "\U0001F5D1  Clean 0 B");
    EXPECT_EQ(LinuxDashboardStatus::cleanTitle(false, false, true, "3.2 GB"), "Estimating\u2026");
    // A scan's own figures come with its rows; its estimate is no news.
    EXPECT_EQ(LinuxDashboardStatus::cleanTitle(true, false, true, "1 GB"),
              "\U0001F5D1  Clean 1 GB");
    EXPECT_EQ(LinuxDashboardStatus::checkingProgress(0, 0), "");
    EXPECT_EQ(LinuxDashboardStatus::checkingProgress(1234, 2167), "1,234 of 2,167 checks\u2026");
    // Zero done is still a count; only a zero total gives the empty string.
    EXPECT_EQ(LinuxDashboardStatus::checkingProgress(0, 5), "0 of 5 checks\u2026");
    EXPECT_EQ(LinuxDashboardStatus::askingGitProgress(0, 0), "");
    EXPECT_EQ(LinuxDashboardStatus::askingGitProgress(6050, 9000),
              "Git \u00B7 6,050 of 9,000 checks\u2026");
    EXPECT_EQ(LinuxDashboardStatus::cleaningProgress(0, 0), "");
    EXPECT_EQ(LinuxDashboardStatus::cleaningProgress(1234, 7322), "1,234 of 7,322");
    // Each number is grouped on its own: 999 stays bare while 1,000 gets its comma.
    EXPECT_EQ(LinuxDashboardStatus::cleaningProgress(999, 1000), "999 of 1,000");
    EXPECT_EQ(LinuxDashboardStatus::cleaningProgress(5, 1234567), "5 of 1,234,567");
    // A done count above the total is capped to it.
    EXPECT_EQ(LinuxDashboardStatus::cleaningProgress(8, 3), "3 of 3");
    EXPECT_EQ(LinuxDashboardStatus::onDiskLine(true, false, "41 GB"),
              "Scanning developer storage\u2026");
    EXPECT_EQ(LinuxDashboardStatus::onDiskLine(true, true, "41 GB"), "of 41 GB on disk");
    EXPECT_EQ(LinuxDashboardStatus::primaryText(true, false, "1 GB"), "Scanning\u2026");
    EXPECT_EQ(LinuxDashboardStatus::primaryText(true, true, "1 GB"), "1 GB");
    EXPECT_EQ(LinuxDashboardStatus::headerTitle, "SELECTED TO CLEAN");

    // Fixed dates instead of the clock keep the result the same on every run.
    Date now{100000};
    Date saved{now.sinceReferenceDate - 300};
    // The expected age comes from the same function the banner calls, so this checks the words
    // around the age, not the age's own wording.
    EXPECT_EQ(LinuxDashboardStatus::banner(true, saved, now),
              "Last scan " + LinuxScanCache::relativeAge(saved, now) + " \u00B7 refreshing\u2026");
    // Either condition alone, no scan or no saved time, is enough to drop the banner.
    EXPECT_EQ(LinuxDashboardStatus::banner(false, saved, now), std::nullopt);
    EXPECT_EQ(LinuxDashboardStatus::banner(true, std::nullopt, now), std::nullopt);

    // One selected byte is the smallest amount that enables cleaning; the next line shows 0 does
    // not.
    EXPECT_TRUE(LinuxDashboardStatus::cleanEnabled(false, false, false, false, 1));
    EXPECT_FALSE(LinuxDashboardStatus::cleanEnabled(false, false, false, false, 0));
    // Sets exactly one flag each turn, in the order scanning, cleaning, estimating, stale. With 5
    // bytes selected, that flag is the only reason left for false, and the streamed index tells
    // which one failed.
    for (int blocker = 0; blocker < 4; ++blocker) {
        EXPECT_FALSE(LinuxDashboardStatus::cleanEnabled(blocker == 0, blocker == 1, blocker == 2,
                                                        blocker == 3, 5))
            << blocker;
    }
}

TEST(LinuxDashboardTexts, IconNamesStatesAndCheckboxes) {
    // Covers a dot inside and at the start of a name, plain spaces, and a slash between spaces,
    // where three replaced characters give three hyphens in a row.
    const std::pair<const char*, const char*> icons[] = {
        {"Node.js", "nodejs.png"},
        {".NET", "net.png"},
        {"Linux Desktop", "linux-desktop.png"},
        {"Freebuff / Codebuff", "freebuff---codebuff.png"},
        {"Copilot CLI", "copilot-cli.png"},
    };
    for (const auto& [tool, file] : icons) {
        EXPECT_EQ(LinuxToolIcon::fileName(tool), file);
    }

    // Besides the plain cases, the table holds counts that do not fit together: 7 of 5 is all,
    // while 2 of 0 and -1 of 5 are none.
    struct Tri {
        std::int64_t selected, actionable;
        LinuxTriState expected;
    } tri[] = {{0, 5, LinuxTriState::none}, {3, 5, LinuxTriState::partial},
               {5, 5, LinuxTriState::all},  {7, 5, LinuxTriState::all},
               {2, 0, LinuxTriState::none}, {-1, 5, LinuxTriState::none}};
    // The streamed pair, such as "7/5", names the failing row, since all rows share one line of
    // code.
    for (const auto& t : tri) {
        EXPECT_EQ(LinuxTriState::of(t.selected, t.actionable), t.expected)
            << t.selected << "/" << t.actionable;
    }
    EXPECT_EQ(LinuxTriState(LinuxTriState::none).accessibilityLabel("Web"), "Select all in Web");
    EXPECT_EQ(LinuxTriState(LinuxTriState::partial).accessibilityLabel("Web"),
              "Partially selected in Web");
    EXPECT_EQ(LinuxTriState(LinuxTriState::all).accessibilityLabel("Web"), "Deselect all in Web");
    EXPECT_EQ(LinuxTriState::fromRawValue("partial"), LinuxTriState::partial);
    // Matching is case-sensitive, so a capital letter gives no state.
    EXPECT_EQ(LinuxTriState::fromRawValue("Partial"), std::nullopt);

    // The parentheses around the expected value stop the preprocessor from splitting the braced
    // list at its commas into extra macro arguments.
    EXPECT_EQ(LinuxRowCheckbox::project("app", LinuxTriState::none, 0, std::nullopt),
              (LinuxCheckboxAffordance{false, false, "Protected from cleanup."}));
    // The state says all, but with nothing actionable the box is disabled and unchecked, and the
    // given reason replaces the standard text.
    EXPECT_EQ(LinuxRowCheckbox::project("app", LinuxTriState::all, 0, std::string("In use")),
              (LinuxCheckboxAffordance{false, false, "In use"}));
    // Partial leaves checked false; the label alone carries the mixed state.
    EXPECT_EQ(LinuxRowCheckbox::project("app", LinuxTriState::partial, 2, std::nullopt),
              (LinuxCheckboxAffordance{true, false, "Partially selected in app"}));
    EXPECT_EQ(LinuxRowCheckbox::project("app", LinuxTriState::all, 2, std::nullopt),
              (LinuxCheckboxAffordance{true, true, "Deselect all in app"}));
    // Being selected does not check a row that is not cleanable.
    EXPECT_EQ(LinuxRowCheckbox::artifact(false, true, "Tracked files"),
              (LinuxCheckboxAffordance{false, false, "Tracked files"}));
    EXPECT_EQ(LinuxRowCheckbox::artifact(true, true, ""),
              (LinuxCheckboxAffordance{true, true, "Protected from cleanup."}));

    EXPECT_EQ(LinuxDisclosure::symbol(true), "\u2304");
    EXPECT_EQ(LinuxDisclosure::symbol(false), "\u203A");
    EXPECT_EQ(LinuxDisclosure::label(true), "Collapse");
    EXPECT_EQ(LinuxDisclosure::label(false), "Expand");
    EXPECT_EQ(LinuxToolbar::historyLabel, "\u25F7\nHistory");
    EXPECT_EQ(LinuxToolbar::settingsLabel, "\u2699\nSettings");
}

TEST(LinuxDashboardTexts, ProjectNetworkAndFooterTexts) {
    EXPECT_EQ(LinuxProjectSummary::headline(1), "1 project \u00B7 active and inactive");
    // Zero takes the plural, like every count here except 1.
    EXPECT_EQ(LinuxProjectSummary::headline(0), "0 projects \u00B7 active and inactive");
    EXPECT_EQ(LinuxProjectSummary::headline(3), "3 projects \u00B7 active and inactive");
    EXPECT_EQ(LinuxProjectSummary::headline(1200), "1,200 projects \u00B7 active and inactive");
    EXPECT_FALSE(LinuxProjectSummary::showsDetail(0));
    EXPECT_TRUE(LinuxProjectSummary::showsDetail(2));
    EXPECT_EQ(LinuxProjectSummary::buildLabel("2 GB"), "Build output 2 GB");
    EXPECT_EQ(LinuxProjectSummary::dependencyLabel("1 GB"), "Dependencies 1 GB");
    EXPECT_EQ(LinuxProjectSummary::scanning, "Scanning projects\u2026");

    const std::string estimated = "Using an estimated connection speed (20 Mbps)";
    const double inf = std::numeric_limits<double>::infinity();
    // No value, zero, a negative, infinity and NaN all fall back to the same estimate text.
    for (std::optional<double> bad :
         {std::optional<double>(), std::optional(0.0), std::optional(-5.0), std::optional(inf),
          std::optional(std::nan(""))}) {
        EXPECT_EQ(LinuxNetworkStatus::statusText(bad), estimated);
    }
    // 6,000,000 bytes times 8, divided by 1,000,000, is 48.
    EXPECT_EQ(LinuxNetworkStatus::statusText(6'000'000), "Last measured speed: ~48 Mbps");
    // 62,500 bytes per second is exactly 0.5 megabits, so this pins the rounding of a half up to
    // 1.
    EXPECT_EQ(LinuxNetworkStatus::statusText(62'500), "Last measured speed: ~1 Mbps");
    // Far beyond the integer range, so the largest 64-bit value is shown, without digit grouping.
    EXPECT_EQ(LinuxNetworkStatus::statusText(1e300),
              "Last measured speed: ~9223372036854775807 Mbps");

    // Builds a one-record summary from pairs of bytes and state; the record's and items' other
    // fields keep their defaults.
    auto record = [](std::vector<std::pair<std::int64_t, CleanupRecord::State>> items) {
        CleanupRecord r;
        for (auto [bytes, state] : items) {
            CleanupRecord::Item item;
            item.estimatedBytes = bytes;
            item.state = state;
            r.items.push_back(item);
        }
        return CleanupRecordSummary::of(r);
    };
    using S = CleanupRecord::State;
    EXPECT_EQ(LinuxDashboardFooter::totalSavedBytes({}), 0);
    // The total is 100 + 7 = 107: trashed and deleted items count, while the failed 50, the
    // restored 30 and the negative 5 add nothing.
    EXPECT_EQ(LinuxDashboardFooter::totalSavedBytes(
                  {record({{100, S::trashed}, {50, S::failed}, {30, S::restored}}),
                   record({{7, S::deleted}, {-5, S::deleted}})}),
              107);
    EXPECT_EQ(LinuxDashboardFooter::totalSavedText("3 GB"), "Total saved: 3 GB");
    EXPECT_EQ(LinuxDashboardFooter::freeDiskText("80 GB"), "80 GB free on disk");
    // The mode alone picks the wording; the size text is the same in both checks.
    EXPECT_EQ(LinuxDashboardFooter::lastCleanText(CleanupMode::trash, "1 GB"),
              "Last clean moved 1 GB to Trash");
    EXPECT_EQ(LinuxDashboardFooter::lastCleanText(CleanupMode::permanent, "1 GB"),
              "Last clean freed 1 GB");
    EXPECT_EQ(LinuxDashboardFooter::viewRecordTitle, "View deletion record");
}

}  // namespace
}  // namespace quorvel
