/*
 * Drives the Scanning tab through its buttons and switches and compares the screen with the store
 * and the mirrored preferences. The fixture replaces both network services before the window
 * opens, so no download runs and each test decides which sample is found. The tests cover stepping
 * values, locked rows, selected projects and the measurement's status line.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <cmath>

#include "core/SettingsKeys.hpp"
#include "desktop/settings/SettingsWindow_test.hpp"

namespace quorvel {
namespace {

using ::testing::StartsWith;

class ScanningTest : public SettingsWindowTest {
protected:
    // The base SetUp() fills in the live services, so the replacements must come after it, and
    // before open() hands them to the window.
    void SetUp() override {
        SettingsWindowTest::SetUp();
        services.networkSample = [this] { return sample; };
        services.measureNetwork = [this] { ++measurements; };
        open();
        showTab("Scanning");
    }
    // Read at each call of networkSample, so a test can change it while the window is open.
    std::optional<DownloadSpeedSample> sample;
    // Atomic because measureNetwork runs off the main thread while the test reads the count on it.
    std::atomic<int> measurements = 0;
};

TEST_F(ScanningTest, LabelsDetailsAndDisabledRulesFollowTheStoredValues) {
    EXPECT_TRUE(
        screen().showsText("Runs while Quorvel is open. Auto Clean uses scheduled scans "
                           "separately."));
    // Buttons are found by their current label, so the second press also proves that the first one
    // changed the value.
    ASSERT_TRUE(press("Every 15 min"));
    ASSERT_TRUE(press("Every hour"));
    EXPECT_EQ(store->value(settings::rescanIntervalMinutes), 0);
    EXPECT_TRUE(screen().showsText("Run a scan when you press Rescan."));

    // Auto Clean and Smart Trigger values wait for their switch; project values never do.
    EXPECT_FALSE(screen().findButton("10 GB")->enabled());
    EXPECT_FALSE(screen().findButton("Any age")->enabled());
    EXPECT_TRUE(screen().findButton("20 GB")->enabled());
    EXPECT_TRUE(screen().findButton("7 days")->enabled());
    // Written straight to the store, not by a switch, to check that an open window follows changes
    // made elsewhere.
    store->set(settings::autoCleanEnabled, true);
    store->set(settings::projectAutoCleanIdleDays, std::int64_t{2});
    settle();
    EXPECT_TRUE(screen().findButton("10 GB")->enabled());
    ASSERT_TRUE(press("2 days"));
    EXPECT_EQ(store->value(settings::projectAutoCleanIdleDays), 14);
    EXPECT_EQ(mirrored()->projectAutomation->idleDays, 14);

    // With no schedule message the card ends with its fixed note.
    EXPECT_FALSE(screen().findNamed("schedule-message"));
}

TEST_F(ScanningTest, SelectedProjectsShowTheirFieldAndAppendChosenFolders) {
    EXPECT_FALSE(screen().findControl("Absolute project paths separated by semicolons"));
    ASSERT_TRUE(flip("Only selected projects", true));
    ASSERT_TRUE(screen().findControl("Absolute project paths separated by semicolons"));
    chosenFolder = "/a";
    ASSERT_TRUE(press("Add project…"));
    chosenFolder = "/b";
    ASSERT_TRUE(press("Add project…"));
    EXPECT_EQ(store->value(settings::projectAutoCleanPathsText), "/a; /b");
    ASSERT_TRUE(mirrored()->projectAutomation);
    EXPECT_TRUE(mirrored()->projectAutomation->selectedProjectsOnly);
    ASSERT_TRUE(flip("Only selected projects", false));
    EXPECT_FALSE(screen().findButton("Add project…"));
    EXPECT_EQ(store->value(settings::projectAutoCleanPathsText), "/a; /b");
}

TEST_F(ScanningTest, MeasureNowShowsTheStoredSampleOrTheFallback) {
    store->set(settings::networkSpeedTestEnabled, false);
    // Pressed through the query and not the fixture's press(), which would settle the loop and let
    // the progress text be replaced before it is checked.
    ASSERT_TRUE(screen().press("Measure now"));
    EXPECT_EQ(view->networkStatus(), "Measuring…");
    settle();
    EXPECT_EQ(measurements, 1);
    EXPECT_EQ(view->networkStatus(), "Unavailable · estimates use 20 Mbps");

    sample = DownloadSpeedSample{2'500'000, Date::fromUnix(1'700'000'000)};
    ASSERT_TRUE(press("Measure now"));
    EXPECT_THAT(view->networkStatus(), StartsWith("20 Mbps · "));
    EXPECT_EQ(view->networkStatus(),
              "20 Mbps · " + CleaningSettings::dateText(Date::fromUnix(1'700'000'000)));
    EXPECT_TRUE(screen().showsText(view->networkStatus()));

    for (double speed : {std::nan(""), -5.0, 0.0, 1e300}) {
        EXPECT_EQ(CleaningSettings::networkStatusText(DownloadSpeedSample{speed, Date{}}),
                  "Unavailable · estimates use 20 Mbps")
            << speed;
    }
}

}  // namespace
}  // namespace quorvel
