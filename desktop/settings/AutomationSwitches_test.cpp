/*
 * Checks the automation switches of the settings window from the pure value cycles and labels up
 * to whole flips in the Scanning tab. The window tests share one pattern: flip a switch or press a
 * value button, then compare the message line, the stored settings, the mirrored automation.json
 * and the systemd unit files. Those four places have to agree, so most steps look at several of
 * them. State builds up within a test, because later flips rely on the switches that earlier ones
 * left on or off.
 */
#include "desktop/settings/AutomationSwitches.hpp"

#include <gmock/gmock.h>
#include <unistd.h>

#include "core/SettingsKeys.hpp"
#include "desktop/settings/SettingsWindow_test.hpp"
#include "tests/support/RunProgram.hpp"

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Switches = AutomationSwitches;

// F_OK asks only whether the path resolves, not whether it can be read. access() follows symbolic
// links, so a link with no target counts as absent.
bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Each cycle is checked through its offered values, its wrap at the end and one value that it does
// not offer. An unknown value need not land on the first step: free space 7 goes to 50 and idle
// days 2 goes to 14, while a rescan interval of 30 goes to 0.
TEST(AutomationSwitches, CyclesAndLabels) {
    struct Case {
        // A plain function pointer is enough because the cycle functions are static and depend on
        // nothing but the current value.
        std::int64_t (*next)(std::int64_t);
        std::vector<std::int64_t> from, to;
    };
    // In each row from[k] must lead to to[k], so both lists need the same length. The last entry
    // of from is the value that the cycle does not offer.
    const std::vector<Case> cases = {
        {Switches::nextRescanInterval, {0, 5, 15, 60, 30}, {5, 15, 60, 0, 0}},
        {Switches::nextNotifyThreshold, {0, 1, 5, 10, 20, 7}, {1, 5, 10, 20, 0, 0}},
        {Switches::nextAutoCleanThreshold, {1, 5, 10, 20, 50, 3}, {5, 10, 20, 50, 1, 1}},
        {Switches::nextAutoCleanAge, {0, 7, 30, 90, 1}, {7, 30, 90, 0, 0}},
        {Switches::nextProjectFreeSpace, {5, 10, 20, 50, 100, 7}, {10, 20, 50, 100, 5, 50}},
        {Switches::nextProjectIdleDays, {1, 3, 7, 14, 30, 2}, {3, 7, 14, 30, 1, 14}},
        {Switches::nextSmartTriggerAge, {0, 1, 7, 30, 2}, {1, 7, 30, 0, 0}},
        {Switches::nextBackgroundScanInterval, {5, 15, 60, 30}, {15, 60, 5, 5}},
    };
    // The loops are bounded by from alone, so a row with a shorter to list would read past its
    // end. The failure text gives the row index and the starting value, since the function pointer
    // says nothing readable.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (std::size_t k = 0; k < cases[i].from.size(); ++k) {
            EXPECT_EQ(cases[i].next(cases[i].from[k]), cases[i].to[k])
                << i << " from " << cases[i].from[k];
        }
    }
    EXPECT_EQ(Switches::rescanLabel(60), "Every hour");
    EXPECT_EQ(Switches::rescanLabel(15), "Every 15 min");
    EXPECT_EQ(Switches::rescanLabel(5), "Every 5 min");
    // The two interval labels treat an unknown value differently: 30 reads "Manually" here, but
    // "Every 15 minutes" as a background scan interval further down.
    EXPECT_EQ(Switches::rescanLabel(30), "Manually");
    EXPECT_EQ(Switches::notifyLabel(0), "Never");
    EXPECT_EQ(Switches::notifyLabel(1000), "1000 GB");
    EXPECT_EQ(Switches::ageLabel(0), "Any age");
    EXPECT_EQ(Switches::ageLabel(30), "30 days");
    EXPECT_EQ(Switches::smartTriggerAgeLabel(1), "1 day");
    EXPECT_EQ(Switches::smartTriggerAgeLabel(0), "Any age");
    EXPECT_EQ(Switches::scanIntervalLabel(60), "Every hour");
    EXPECT_EQ(Switches::scanIntervalLabel(5), "Every 5 minutes");
    EXPECT_EQ(Switches::scanIntervalLabel(30), "Every 15 minutes");
}

class AutomationTest : public SettingsWindowTest {
protected:
    // The base fixture has to be set up before the window can open, and the Scanning tab must be
    // showing because the switches flipped below are on it.
    void SetUp() override {
        SettingsWindowTest::SetUp();
        open();
        showTab("Scanning");
    }
};

// Follows one session through the dependencies between the switches. Auto Clean needs the timer
// and so turns it on, and turning the timer off takes both cleans with it. Smart Triggers have a
// service unit of their own and survive that.
TEST_F(AutomationTest, AutoCleanTurnsTheTimerOnAndSchedulesOffTurnBothCleansOff) {
    ASSERT_TRUE(flip("Clean Safe caches automatically", true));
    EXPECT_EQ(view->scheduleMessage(),
              "Auto Clean is enabled for scheduled scans, including when the main window is "
              "closed.");
    EXPECT_TRUE(switchOn("Scan when the window is closed"));
    // Nothing was chosen beforehand, so the units carry the default values: an interval of 15
    // minutes in the timer and a threshold of 5 GB in the service.
    EXPECT_EQ(testing::readFile(unit("quorvel-linux-scan.timer")),
              LinuxScheduleSupport::scanTimerText(15));
    EXPECT_EQ(testing::readFile(unit("quorvel-linux-scan.service")),
              LinuxScheduleSupport::scanServiceText(5));
    // Asserted before the first dereference, so a mirror that was never written ends the test here
    // instead of crashing it.
    ASSERT_TRUE(mirrored());
    EXPECT_TRUE(mirrored()->autoCleanEnabled);
    // The units are ones systemd accepts.
    if (exists("/usr/bin/systemd-analyze")) {
        for (const char* name : {"quorvel-linux-scan.timer", "quorvel-linux-scan.service"}) {
            // The check is skipped on machines without systemd-analyze. Its output is added to the
            // failure text, because the exit code alone would not tell which directive was
            // refused.
            testing::ProgramRun verified = testing::runProgram(
                "/usr/bin/systemd-analyze", {"--user", "--man=no", "verify", unit(name)});
            EXPECT_TRUE(verified.exitedWith(0)) << name << verified.out << verified.err;
        }
    }

    ASSERT_TRUE(flip("Clean idle project artifacts automatically", true));
    EXPECT_EQ(view->scheduleMessage(), Switches::kScheduleEnabled);
    ASSERT_TRUE(flip("Clean Safe caches after a dev app quits", true));
    EXPECT_EQ(view->scheduleMessage(),
              "Smart Triggers are watching supported apps in this desktop session.");
    EXPECT_TRUE(exists(unit("quorvel-linux-smart-triggers.service")));

    ASSERT_TRUE(flip("Scan when the window is closed", false));
    EXPECT_EQ(view->scheduleMessage(), "Scheduled scans and Auto Clean disabled.");
    // Both cleans go off in the store and in the mirror alike. Checking only the store would miss
    // a background run that still reads an enabled clean from the mirror.
    EXPECT_FALSE(store->value(settings::autoCleanEnabled));
    EXPECT_FALSE(store->value(settings::projectAutoCleanEnabled));
    EXPECT_TRUE(store->value(settings::smartTriggersEnabled));
    EXPECT_FALSE(mirrored()->autoCleanEnabled);
    EXPECT_FALSE(mirrored()->projectAutomation->enabled);
    EXPECT_TRUE(mirrored()->smartTriggersEnabled);
    EXPECT_FALSE(exists(unit("quorvel-linux-scan.timer")));
    EXPECT_TRUE(exists(unit("quorvel-linux-smart-triggers.service")));

    ASSERT_TRUE(flip("Clean Safe caches after a dev app quits", false));
    EXPECT_EQ(view->scheduleMessage(), "Smart Triggers disabled.");
    EXPECT_FALSE(exists(unit("quorvel-linux-smart-triggers.service")));
}

// The opposite direction of the dependency: switching a clean off must not take away the timer,
// because the user may still want the scans.
TEST_F(AutomationTest, AutoCleanOffAndProjectAutoCleanOffLeaveTheTimer) {
    ASSERT_TRUE(flip("Scan when the window is closed", true));
    EXPECT_EQ(view->scheduleMessage(), Switches::kScheduleEnabled);
    ASSERT_TRUE(flip("Clean Safe caches automatically", true));
    ASSERT_TRUE(flip("Clean Safe caches automatically", false));
    EXPECT_EQ(view->scheduleMessage(),
              "Auto Clean disabled. Scheduled scans remain enabled until you turn them off "
              "separately.");
    ASSERT_TRUE(flip("Clean idle project artifacts automatically", true));
    // Counted after the switch went on, so the comparison covers the switch-off alone. An equal
    // count shows that switching off did not run systemctl at all.
    std::size_t calls = systemctlCalls().size();
    ASSERT_TRUE(flip("Clean idle project artifacts automatically", false));
    EXPECT_EQ(systemctlCalls().size(), calls);
    EXPECT_TRUE(exists(unit("quorvel-linux-scan.timer")));
    EXPECT_TRUE(switchOn("Scan when the window is closed"));
}

TEST_F(AutomationTest, WithoutAUserManagerEveryFailureIsShownAndTheSwitchesGoBack) {
    LinuxDesktopTools none = tools;
    none.systemctl = home.root() + "/missing/systemctl";
    // The override needs a name. An unnamed temporary would end at the semicolon, and the flips
    // below would meet the fixture's tools again.
    LinuxDesktopTools::ScopedOverride noSystemd(none);
    const std::string reason = "This desktop session does not have systemd user timers.";

    // A true result from flip() says that the switch could be operated, not that it stayed on. The
    // change then fails and the switch is expected to read off again.
    ASSERT_TRUE(flip("Scan when the window is closed", true));
    EXPECT_EQ(view->scheduleMessage(), "Could not change the scan schedule: " + reason);
    EXPECT_FALSE(switchOn("Scan when the window is closed"));

    ASSERT_TRUE(flip("Clean Safe caches automatically", true));
    EXPECT_EQ(view->scheduleMessage(), "Auto Clean was not enabled: " + reason);
    EXPECT_FALSE(switchOn("Clean Safe caches automatically"));
    EXPECT_FALSE(mirrored()->autoCleanEnabled);

    ASSERT_TRUE(flip("Clean idle project artifacts automatically", true));
    EXPECT_EQ(view->scheduleMessage(), "Could not change the scan schedule: " + reason);
    EXPECT_FALSE(switchOn("Scan when the window is closed"));

    ASSERT_TRUE(flip("Clean Safe caches after a dev app quits", true));
    EXPECT_EQ(view->scheduleMessage(),
              "Smart Triggers were not enabled: This desktop session does not have systemd user "
              "services.");
    EXPECT_FALSE(switchOn("Clean Safe caches after a dev app quits"));
    EXPECT_FALSE(exists(unit("quorvel-linux-scan.timer")));
}

TEST_F(AutomationTest, AnIntervalNoButtonOffersFailsOnlySwitchingOn) {
    // 30 is not among the offered intervals 5, 15 and 60. It is put straight into the store, since
    // pressing the button could never produce it.
    store->set(settings::backgroundScanIntervalMinutes, std::int64_t{30});
    settle();
    ASSERT_TRUE(flip("Scan when the window is closed", true));
    EXPECT_EQ(view->scheduleMessage(),
              "Could not change the scan schedule: Invalid scan interval or notification "
              "threshold.");
    EXPECT_FALSE(switchOn("Scan when the window is closed"));
    // Switching off does not depend on the interval, so a bad stored value cannot trap the user
    // with a timer that refuses to stop.
    ASSERT_TRUE(flip("Scan when the window is closed", false));
    EXPECT_EQ(view->scheduleMessage(), Switches::kScheduleDisabled);
}

// The three switches go on while automation.json can still be written, so the failures below come
// from the later change or switch-off and not from the setup.
TEST_F(AutomationTest, AFailedMirrorIsShownAfterTheOutcome) {
    ASSERT_TRUE(flip("Scan when the window is closed", true));
    ASSERT_TRUE(flip("Clean Safe caches automatically", true));
    ASSERT_TRUE(flip("Clean Safe caches after a dev app quits", true));
    // automation.json cannot be replaced: a symbolic link in its place is refused.
    ::unlink(configFile("automation.json").c_str());
    home.symlink("/nonexistent", ".config/quorvel-linux/automation.json");

    // The button shows the current free space value, and pressing it moves 20 on to 50. The new
    // value is checked in the store at the end.
    ASSERT_TRUE(press("20 GB"));
    EXPECT_THAT(view->scheduleMessage(), StartsWith("Could not save automation preferences: "));
    // Switching off says so first, then that automation.json may still have it on.
    struct Case {
        const char* title;
        std::string outcome;
    };
    // The schedule goes last because switching it off also turns Auto Clean off, while the Auto
    // Clean line expected here says that scheduled scans remain enabled.
    for (const Case& c : std::vector<Case>{
             {"Clean Safe caches automatically",
              "Auto Clean disabled. Scheduled scans remain enabled until you turn them off "
              "separately."},
             {"Clean Safe caches after a dev app quits", "Smart Triggers disabled."},
             {"Scan when the window is closed", Switches::kScheduleDisabled},
         }) {
        ASSERT_TRUE(flip(c.title, false)) << c.title;
        // Only the start is compared, because the text after the colon is the reason for the
        // failed write.
        EXPECT_THAT(view->scheduleMessage(),
                    StartsWith(c.outcome + " Could not save automation settings: "))
            << c.title;
    }
    EXPECT_FALSE(exists(unit("quorvel-linux-smart-triggers.service")));
    // The stored settings keep their new values.
    EXPECT_EQ(store->value(settings::projectAutoCleanFreeSpaceGB), 50);
    EXPECT_FALSE(store->value(settings::backgroundScanEnabled));
    EXPECT_FALSE(store->value(settings::smartTriggersEnabled));
}

TEST_F(AutomationTest, SwitchesWaitingForTheServiceManagerAreDisabled) {
    // The toggle is set directly and not through flip(), and there is no settle() before the
    // checks, so the window is seen while the change is still pending.
    ASSERT_TRUE(screen().setToggle("Scan when the window is closed", true));
    view->host().render();
    for (const char* title : {"Scan when the window is closed", "Clean Safe caches automatically",
                              "Clean idle project artifacts automatically",
                              "Clean Safe caches after a dev app quits"}) {
        EXPECT_FALSE(switchEnabled(title)) << title;
    }
    EXPECT_FALSE(screen().findButton("Every 15 minutes")->enabled());
    EXPECT_FALSE(screen().findButton("5 GB")->enabled());
    // "Every 15 min" is the rescan interval and "Every 15 minutes" the background one. Only the
    // second is written into the timer, so the first stays usable during the wait.
    EXPECT_TRUE(screen().findButton("Every 15 min")->enabled());
    settle();
    EXPECT_TRUE(switchEnabled("Scan when the window is closed"));
    EXPECT_TRUE(screen().findButton("Every 15 minutes")->enabled());
}

// Values pressed with the timer off are just stored, and the units pick them up once it goes on.
// With the timer on, each press rewrites the units.
TEST_F(AutomationTest, ThresholdAndIntervalRewriteTheTimerOnlyWhileItIsOn) {
    ASSERT_TRUE(press("5 GB"));
    EXPECT_EQ(store->value(settings::notifyThresholdGB), 10);
    EXPECT_TRUE(systemctlCalls().size() <= 1);  // the appearance's check only
    EXPECT_FALSE(screen().findButton("Every 15 minutes")->enabled());

    ASSERT_TRUE(flip("Scan when the window is closed", true));
    ASSERT_TRUE(press("10 GB"));
    // The threshold went from 5 to 10 before the timer was on and from 10 to 20 now, so the
    // service must carry 20. The interval below moves from 15 to 60 in the same way.
    EXPECT_EQ(testing::readFile(unit("quorvel-linux-scan.service")),
              LinuxScheduleSupport::scanServiceText(20));
    ASSERT_TRUE(press("Every 15 minutes"));
    EXPECT_EQ(testing::readFile(unit("quorvel-linux-scan.timer")),
              LinuxScheduleSupport::scanTimerText(60));
    EXPECT_EQ(view->scheduleMessage(), Switches::kScheduleEnabled);
    EXPECT_TRUE(screen().showsText(Switches::kScheduleEnabled));
}

}  // namespace
}  // namespace quorvel
