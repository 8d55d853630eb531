/*
 * Runs the real schedule code against a temporary home and a fake systemctl, then compares the
 * unit files, the error texts and the recorded systemctl calls. Each test that changes units
 * builds a ScheduleHome, which puts its tools in force; the test may then script answers for
 * single subcommands before it switches something on or off. The order of recorded calls matters
 * as much as the files, because systemd sees a changed unit only after a reload. One further test
 * covers the time limit of the process runner that the systemctl calls go through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "linux/desktop/LinuxDesktopProcess.hpp"
#include "linux/desktop/LinuxDesktopTools.hpp"
#include "linux/desktop/LinuxScheduleSupport.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using Schedule = LinuxScheduleSupport;

// A temporary home with a recording systemctl and an installed wrapper script.
// The fake answers each subcommand from <answers>/<subcommand>.{out,err,status}.
struct ScheduleHome {
    // Members are initialized in the order they are declared, and each one below uses some above
    // it, so the order must stay. It also makes the override end before the temporary home goes.
    testing::TempHome home;
    std::string answers = home.root() + "/answers";
    std::string calls = home.root() + "/calls";
    std::string script = testing::writeExecutable(home.root() + "/opt/scan.sh", "exit 0");
    // The fake appends its whole argument list as one line to calls. The first argument is
    // "--user", so "$2" is the subcommand: "--user restart x.timer" reads restart.out, restart.err
    // and restart.status. A subcommand without these files prints nothing and succeeds.
    LinuxDesktopTools tools = [this] {
        LinuxDesktopTools t;
        t.systemctl =
            testing::writeExecutable(home.root() + "/bin/systemctl",
                                     "echo \"$*\" >> " + calls +
                                         "\n"
                                         "a=" +
                                         answers +
                                         "/$2\n"
                                         "[ -f \"$a.out\" ] && cat \"$a.out\"\n"
                                         "[ -f \"$a.err\" ] && cat \"$a.err\" >&2\n"
                                         "[ -f \"$a.status\" ] && exit \"$(cat \"$a.status\")\"\n"
                                         "exit 0\n");
        t.scanScript = script;
        return t;
    }();
    LinuxDesktopTools::ScopedOverride override{tools};

    // Enabling Smart Triggers fails unless is-active prints "active", so this is the one
    // subcommand that needs an answer for the normal case.
    ScheduleHome() { answer("is-active", "active\n", "", 0); }

    // The answer holds for every later call of the subcommand, whatever the unit, until it is set
    // again. All three files are written each time, so nothing of an earlier answer is left.
    void answer(const std::string& subcommand, const std::string& out, const std::string& err,
                int status) {
        testing::writeFile(answers + "/" + subcommand + ".out", out);
        testing::writeFile(answers + "/" + subcommand + ".err", err);
        testing::writeFile(answers + "/" + subcommand + ".status", std::to_string(status));
    }
    // The calls file appears with the first call; before that the stream does not open and the
    // result is empty, which tests use to show that systemctl was not run.
    std::vector<std::string> recorded() const {
        std::vector<std::string> lines;
        std::ifstream in(calls);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // The default folder, right only while XDG_CONFIG_HOME does not name another absolute one.
    std::string unit(const std::string& name) const {
        return home.path(".config/systemd/user/" + name);
    }
    bool exists(const std::string& name) const { return ::access(unit(name).c_str(), F_OK) == 0; }
};

// The message of a ScheduleError comes back unchanged. Other exceptions get a prefix, so a
// std::system_error cannot pass for an expected message, and its text still shows in the failed
// comparison.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Schedule::ScheduleError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return std::string("other error: ") + e.what();
    }
    return "no error";
}

TEST(LinuxScheduleSupport, TheUnitTextsAreExact) {
    // There is no ScheduleHome here: the texts use the default tools, and the expected paths below
    // rest on the default script checked first.
    LinuxDesktopTools installed;
    EXPECT_EQ(installed.scanScript, "/opt/quorvel-linux/scan.sh");
    EXPECT_EQ(Schedule::scanServiceText(0),
              "# Managed by Quorvel Linux\n"
              "[Unit]\n"
              "Description=Quorvel Linux background scan and optional Safe Auto Clean\n"
              "ConditionPathExists=/opt/quorvel-linux/scan.sh\n"
              "\n"
              "[Service]\n"
              "Type=oneshot\n"
              "ExecStart=/opt/quorvel-linux/scan.sh --background-cycle 0\n"
              "TimeoutStartSec=5min\n"
              "Nice=10\n");
    // The interval is counted from the moment the scan service becomes inactive, not from its
    // start. With 60, the next scan comes about an hour after the last one ended, so scans do not
    // overlap.
    EXPECT_EQ(Schedule::scanTimerText(60),
              "# Managed by Quorvel Linux\n"
              "[Unit]\n"
              "Description=Schedule Quorvel Linux background scans\n"
              "\n"
              "[Timer]\n"
              "OnStartupSec=5min\n"
              "OnUnitInactiveSec=60min\n"
              "AccuracySec=1min\n"
              "Unit=quorvel-linux-scan.service\n"
              "\n"
              "[Install]\n"
              "WantedBy=timers.target\n");
    // The watcher is a long-running service, unlike the one-shot scan. on-failure starts it again
    // after a crash but not after a clean exit.
    EXPECT_EQ(Schedule::smartTriggersServiceText(),
              "# Managed by Quorvel Linux\n"
              "[Unit]\n"
              "Description=Quorvel Linux Safe cache cleaning after developer apps quit\n"
              "ConditionPathExists=/opt/quorvel-linux/scan.sh\n"
              "\n"
              "[Service]\n"
              "Type=simple\n"
              "ExecStart=/opt/quorvel-linux/scan.sh --watch-app-quits\n"
              "Restart=on-failure\n"
              "RestartSec=5s\n"
              "Nice=10\n"
              "\n"
              "[Install]\n"
              "WantedBy=default.target\n");
}

TEST(LinuxScheduleSupport, EnablingWritesBothUnitsAndStartsTheTimer) {
    ScheduleHome fixture;
    // The two numbers go to different files: 15 becomes the interval in the timer, 7 the argument
    // of --background-cycle in the service.
    Schedule::setEnabled(true, 15, 7);
    EXPECT_EQ(testing::readFile(fixture.unit("quorvel-linux-scan.service")),
              "# Managed by Quorvel Linux\n[Unit]\n"
              "Description=Quorvel Linux background scan and optional Safe Auto Clean\n"
              "ConditionPathExists=" +
                  fixture.script +
                  "\n\n[Service]\nType=oneshot\n"
                  "ExecStart=" +
                  fixture.script +
                  " --background-cycle 7\n"
                  "TimeoutStartSec=5min\nNice=10\n");
    EXPECT_EQ(testing::readFile(fixture.unit("quorvel-linux-scan.timer")),
              Schedule::scanTimerText(15));
    // The reload has to come first, or systemd would not know the new files. The restart looks
    // redundant after "enable --now", but that leaves a timer that is already running with its old
    // interval.
    EXPECT_EQ(fixture.recorded(), (std::vector<std::string>{
                                      "--user daemon-reload",
                                      "--user enable --now quorvel-linux-scan.timer",
                                      "--user restart quorvel-linux-scan.timer",
                                  }));

    fixture.answer("is-enabled", "enabled\n", "", 0);
    EXPECT_TRUE(Schedule::isEnabled());
    // With status 1, systemctl() throws before the output is compared; isEnabled() turns that into
    // false.
    fixture.answer("is-enabled", "disabled\n", "", 1);
    EXPECT_FALSE(Schedule::isEnabled());

    Schedule::setEnabled(false, 15, 7);
    EXPECT_FALSE(fixture.exists("quorvel-linux-scan.service"));
    EXPECT_FALSE(fixture.exists("quorvel-linux-scan.timer"));
    std::vector<std::string> calls = fixture.recorded();
    // Guards the index below: size() is unsigned, so size() - 2 would wrap around on a shorter
    // list.
    ASSERT_GE(calls.size(), 2u);
    // Only the end of the list is compared, because the enable and the two is-enabled calls come
    // before it. The disable must precede the reload, while systemd can still find the unit.
    EXPECT_EQ(calls[calls.size() - 2], "--user disable --now quorvel-linux-scan.timer");
    EXPECT_EQ(calls.back(), "--user daemon-reload");
    EXPECT_FALSE(Schedule::isEnabled());
}

// An install folder with a space, "$" and "%" in its name: systemd must still
// start the very script there, with nothing expanded in its path.
TEST(LinuxScheduleSupport, UnitsNameAnInstallFolderWithSpecialCharactersExactly) {
    ScheduleHome fixture;
    // The "$HOME" and "%h" are plain characters of the folder name here; nothing expands them in
    // C++.
    const std::string folder = fixture.home.root() + "/opt dir $HOME %h";
    LinuxDesktopTools tools = fixture.tools;
    tools.scanScript = testing::writeExecutable(folder + "/scan.sh", "exit 0");
    // The copy keeps the fake systemctl and changes only the script, and this override takes the
    // place of the fixture's until the test ends.
    LinuxDesktopTools::ScopedOverride special(tools);
    // What the units must hold: "%h" becomes "%%h", which systemd reads back as "%h", while
    // "$HOME" stays as it is.
    const std::string inUnit = fixture.home.root() + "/opt dir $HOME %%h/scan.sh";

    Schedule::setEnabled(true, 5, 3);
    Schedule::setSmartEnabled(true);
    const std::string scan = testing::readFile(fixture.unit("quorvel-linux-scan.service"));
    const std::string smart =
        testing::readFile(fixture.unit("quorvel-linux-smart-triggers.service"));
    // The line feeds on both sides make the match a whole line. The condition takes the path
    // without quotes despite its space, unlike ExecStart= below.
    for (const std::string* text : {&scan, &smart}) {
        EXPECT_NE(text->find("\nConditionPathExists=" + inUnit + "\n"), std::string::npos) << *text;
    }
    // The quotes end before the arguments; around the whole line they would make the arguments
    // part of the program's name.
    EXPECT_NE(scan.find("\nExecStart=\"" + inUnit + "\" --background-cycle 3\n"), std::string::npos)
        << scan;
    EXPECT_NE(smart.find("\nExecStart=\"" + inUnit + "\" --watch-app-quits\n"), std::string::npos)
        << smart;

    // systemd's own reading: the program it would start must be the script.
    const std::string analyze = "/usr/bin/systemd-analyze";
    // The skip comes after the text checks, so these count on machines without the tool as well.
    if (::access(analyze.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "systemd-analyze is not installed, so systemd's reading is not checked";
    }
    for (const char* unit :
         {"quorvel-linux-scan.service", "quorvel-linux-smart-triggers.service"}) {
        // verify also checks that the program of ExecStart= exists and can be run, which is why
        // the script was really created in that folder. --man=no leaves out the check of manual
        // pages.
        const testing::ProgramRun verified =
            testing::runProgram(analyze, {"--man=no", "verify", fixture.unit(unit)});
        EXPECT_TRUE(verified.exitedWith(0)) << unit << ": " << verified.out << verified.err;
    }
}

TEST(LinuxScheduleSupport, ValuesAndPreconditionsAreCheckedBeforeAnythingIsWritten) {
    ScheduleHome fixture;
    const std::string range = "Invalid scan interval or notification threshold.";
    // 10 lies between the allowed 5 and 15 but is not one of the choices. 1001 is one above the
    // upper limit and is refused even when switching off; -1 is one below the lower limit.
    EXPECT_EQ(errorOf([] { Schedule::setEnabled(true, 10, 5); }), range);
    EXPECT_EQ(errorOf([] { Schedule::setEnabled(false, 15, 1001); }), range);
    EXPECT_EQ(errorOf([] { Schedule::setEnabled(true, 5, -1); }), range);

    ::unlink(fixture.script.c_str());
    // The values are valid now and systemctl is there, so the missing script is the first check to
    // fail.
    EXPECT_EQ(errorOf([] { Schedule::setEnabled(true, 5, 5); }),
              "Install Quorvel with cmake --install before enabling background scans.");
    EXPECT_EQ(errorOf([] { Schedule::setSmartEnabled(true); }),
              "Install Quorvel with cmake --install before enabling Smart Triggers.");
    EXPECT_FALSE(fixture.exists("quorvel-linux-scan.service"));
    // Every refusal so far came before the first systemctl call, so there was nothing to undo.
    EXPECT_TRUE(fixture.recorded().empty());
    // Switching off does not need the script, so the units can still be removed after the program
    // itself is gone.
    EXPECT_EQ(errorOf([] { Schedule::setEnabled(false, 5, 5); }), "no error");
    // An interval no button offers cannot keep the timer on.
    EXPECT_EQ(errorOf([] { Schedule::setEnabled(false, 30, 5); }), "no error");

    LinuxDesktopTools none = fixture.tools;
    none.systemctl = fixture.home.root() + "/missing/systemctl";
    LinuxDesktopTools::ScopedOverride noSystemd(none);
    // Without systemctl even switching off is refused, before any unit file is looked at.
    EXPECT_EQ(errorOf([] { Schedule::setEnabled(false, 5, 5); }),
              "This desktop session does not have systemd user timers.");
    EXPECT_EQ(errorOf([] { Schedule::setSmartEnabled(false); }),
              "This desktop session does not have systemd user services.");
    // There is no timer file, so the answer is false without a call of the missing systemctl.
    EXPECT_FALSE(Schedule::isEnabled());
}

TEST(LinuxScheduleSupport, UnitFilesWithoutOurMarkerAreNeverTouched) {
    ScheduleHome fixture;
    const std::string foreign = "[Timer]\nOnCalendar=daily\n";
    fixture.home.write(".config/systemd/user/quorvel-linux-scan.timer", foreign);
    // The space after "#" is missing. The marker must match to the character, line feed included,
    // so this file counts as foreign although it looks like ours.
    fixture.home.write(".config/systemd/user/quorvel-linux-smart-triggers.service",
                       "#Managed by Quorvel Linux\n");
    const std::string scanMessage =
        "An existing systemd unit uses the Quorvel name. It was not changed.";
    const std::string smartMessage =
        "An existing service uses the Quorvel Smart Triggers name. It was not changed.";
    EXPECT_EQ(errorOf([] { Schedule::setEnabled(true, 5, 5); }), scanMessage);
    EXPECT_EQ(errorOf([] { Schedule::setEnabled(false, 5, 5); }), scanMessage);
    EXPECT_EQ(errorOf([] { Schedule::setSmartEnabled(true); }), smartMessage);
    EXPECT_EQ(errorOf([] { Schedule::setSmartEnabled(false); }), smartMessage);
    EXPECT_EQ(testing::readFile(fixture.unit("quorvel-linux-scan.timer")), foreign);
    // Only the timer is foreign, yet the service was not written either: both names are checked
    // before the first write, so no half of the pair is left behind.
    EXPECT_FALSE(fixture.exists("quorvel-linux-scan.service"));
    EXPECT_TRUE(fixture.recorded().empty());
    // A foreign timer does not count as our schedule, even if systemd had it enabled.
    EXPECT_FALSE(Schedule::isEnabled());
}

TEST(LinuxScheduleSupport, SwitchingOffSucceedsWhenTheUnitsAreAlreadyGone) {
    ScheduleHome fixture;
    // Nothing of ours there: no disable step, and a reload that fails changes nothing.
    fixture.answer("daemon-reload", "", "Failed to connect to bus: No medium found\n", 1);
    Schedule::setEnabled(false, 60, 0);
    Schedule::setSmartEnabled(false);
    // One reload for each call and no disable. The failed reload is ignored only because no file
    // was removed and no disable had succeeded; otherwise it would be thrown.
    EXPECT_EQ(fixture.recorded(),
              (std::vector<std::string>{"--user daemon-reload", "--user daemon-reload"}));
}

TEST(LinuxScheduleSupport, AUnitTheServiceManagerDoesNotKnowCountsAsDisabled) {
    ScheduleHome fixture;
    Schedule::setEnabled(true, 5, 5);
    // The code looks for "does not exist" in this text to tell an unknown unit from a real
    // failure, so the wording matters here.
    fixture.answer("disable", "",
                   "Failed to disable unit: Unit file quorvel-linux-scan.timer does not exist.\n",
                   1);
    Schedule::setEnabled(false, 5, 5);
    // The files go even though the disable step failed, and the reload then makes systemd forget
    // them.
    EXPECT_FALSE(fixture.exists("quorvel-linux-scan.timer"));
    EXPECT_FALSE(fixture.exists("quorvel-linux-scan.service"));
    EXPECT_EQ(fixture.recorded().back(), "--user daemon-reload");
}

TEST(LinuxScheduleSupport, AnyOtherFailureOfTheDisableStepKeepsTheFiles) {
    ScheduleHome fixture;
    Schedule::setEnabled(true, 5, 5);
    fixture.answer("disable", "", "  Access denied  \n", 1);
    // The spaces around the answer are trimmed before it becomes the message.
    EXPECT_EQ(errorOf([] { Schedule::setEnabled(false, 5, 5); }), "Access denied");
    // The error leaves before the removal. With the files still there, a later attempt runs the
    // disable step again instead of skipping it.
    EXPECT_TRUE(fixture.exists("quorvel-linux-scan.timer"));
    fixture.answer("disable", "", "", 1);
    // With nothing on standard error, the fixed message stands in, so the user does not see an
    // empty line.
    EXPECT_EQ(errorOf([] { Schedule::setEnabled(false, 5, 5); }),
              "systemctl failed while changing the scan schedule.");
    EXPECT_TRUE(fixture.exists("quorvel-linux-scan.service"));
}

TEST(LinuxScheduleSupport, SmartTriggersMustStayActive) {
    ScheduleHome fixture;
    Schedule::setSmartEnabled(true);
    EXPECT_EQ(testing::readFile(fixture.unit("quorvel-linux-smart-triggers.service")),
              Schedule::smartTriggersServiceText());
    EXPECT_NE(Schedule::smartTriggersServiceText().find("ExecStart=" + fixture.script +
                                                        " --watch-app-quits\n"),
              std::string::npos);
    EXPECT_EQ(fixture.recorded(), (std::vector<std::string>{
                                      "--user daemon-reload",
                                      "--user enable --now quorvel-linux-smart-triggers.service",
                                      "--user restart quorvel-linux-smart-triggers.service",
                                      "--user is-active quorvel-linux-smart-triggers.service",
                                  }));

    // Status 0 alone is not enough: the printed word must be "active", so a watcher that is still
    // starting counts as a failure.
    fixture.answer("is-active", "activating\n", "", 0);
    EXPECT_EQ(errorOf([] { Schedule::setSmartEnabled(true); }),
              "Smart Triggers watcher did not stay active. Check the user service log.");
    fixture.answer("is-active", "failed\n", "", 3);
    // Here the status is not 0, so systemctl() throws its own message before the word is compared.
    // That is why the text differs from the case above.
    EXPECT_EQ(errorOf([] { Schedule::setSmartEnabled(true); }),
              "systemctl failed while changing the scan schedule.");

    // The unit of the first enable is still there: the failed ones put its text back rather than
    // remove it. The disable step therefore runs.
    Schedule::setSmartEnabled(false);
    EXPECT_FALSE(fixture.exists("quorvel-linux-smart-triggers.service"));
    std::vector<std::string> calls = fixture.recorded();
    EXPECT_EQ(calls[calls.size() - 2], "--user disable --now quorvel-linux-smart-triggers.service");
}

// A failed enable takes back what it wrote: new units are disabled and
// removed, ours from an earlier enable get their text back.
TEST(LinuxScheduleSupport, AFailedEnableTakesBackItsUnitFiles) {
    struct Case {
        const char* name;
        const char* failing;  // the subcommand that fails
        std::function<void()> enable;
        std::vector<const char*> files;
        // The unit that is enabled and must be disabled again. For scans this is the timer alone,
        // though two files are written.
        const char* unit;
    };
    // The failures fall on different steps, from the first reload to the last check, so the undo
    // is tried after little and after much has been done.
    const std::vector<Case> cases = {
        {"timer, enable fails",
         "enable",
         [] { Schedule::setEnabled(true, 15, 7); },
         {"quorvel-linux-scan.service", "quorvel-linux-scan.timer"},
         "quorvel-linux-scan.timer"},
        {"timer, restart fails",
         "restart",
         [] { Schedule::setEnabled(true, 15, 7); },
         {"quorvel-linux-scan.service", "quorvel-linux-scan.timer"},
         "quorvel-linux-scan.timer"},
        {"watcher, reload fails",
         "daemon-reload",
         [] { Schedule::setSmartEnabled(true); },
         {"quorvel-linux-smart-triggers.service"},
         "quorvel-linux-smart-triggers.service"},
        {"watcher, does not stay active",
         "is-active",
         [] { Schedule::setSmartEnabled(true); },
         {"quorvel-linux-smart-triggers.service"},
         "quorvel-linux-smart-triggers.service"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduleHome fixture;
        // The answer also holds during the undo. In the reload case the closing reload fails too,
        // and that second failure must not hide the first or stop the undo.
        fixture.answer(c.failing, "failed\n", "Unit failed.\n", 1);
        EXPECT_NE(errorOf(c.enable), "no error");
        for (const char* file : c.files) {
            EXPECT_FALSE(fixture.exists(file)) << file;
        }
        const std::vector<std::string> calls = fixture.recorded();
        // With restart failing, the calls are daemon-reload, enable, restart, then the undo:
        // disable and daemon-reload. The disable comes before the files go, so that systemd still
        // knows the unit.
        EXPECT_NE(
            std::find(calls.begin(), calls.end(), std::string("--user disable --now ") + c.unit),
            calls.end());
        EXPECT_EQ(calls.back(), "--user daemon-reload");
    }

    // Changing the interval of a timer that is on: the failure leaves the
    // units as they were, still on.
    ScheduleHome fixture;
    // This enable must succeed before the failing answer is set, since it provides the earlier
    // state to return to.
    Schedule::setEnabled(true, 5, 3);
    const std::string service = testing::readFile(fixture.unit("quorvel-linux-scan.service"));
    fixture.answer("restart", "", "Unit failed.\n", 1);
    // By the time restart fails, both files already hold the new values 60 and 9, so the
    // comparisons below see a real restore to 5 and 3.
    EXPECT_EQ(errorOf([] { Schedule::setEnabled(true, 60, 9); }), "Unit failed.");
    EXPECT_EQ(testing::readFile(fixture.unit("quorvel-linux-scan.timer")),
              Schedule::scanTimerText(5));
    EXPECT_EQ(testing::readFile(fixture.unit("quorvel-linux-scan.service")), service);
    const std::vector<std::string> calls = fixture.recorded();
    // A timer that was ours before is not disabled by the undo, or a failed change of interval
    // would switch scans off altogether.
    EXPECT_EQ(
        std::count(calls.begin(), calls.end(), "--user disable --now quorvel-linux-scan.timer"), 0);
}

TEST(LinuxDesktopProcess, ACaptureOutlivingItsTimeIsStopped) {
    testing::TempHome home;
    // One child ignores SIGTERM; the other closes its pipes and goes on.
    const std::string stubborn = testing::writeExecutable(
        home.root() + "/stubborn", "trap '' TERM\necho started\nwhile :; do sleep 1; done\n");
    // With its output closed, the reader sees the end of both pipes at once while the program
    // sleeps on. The end of output must therefore not be taken for the end of the program.
    const std::string quiet =
        testing::writeExecutable(home.root() + "/quiet", "exec >&- 2>&-\nsleep 30\n");
    auto started = std::chrono::steady_clock::now();
    LinuxDesktopProcess::Captured result = LinuxDesktopProcess::capture(stubborn, {}, 0.2);
    EXPECT_TRUE(result.timedOut);
    // What was printed before the time ran out is kept.
    EXPECT_EQ(result.out, "started\n");
    result = LinuxDesktopProcess::capture(quiet, {}, 0.2);
    EXPECT_TRUE(result.timedOut);
    // The limit lies below the 30 seconds of the quiet program, so waiting for it to finish by
    // itself would fail here; the stubborn one would not end at all.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    // A program that ends in time with a status other than 0 is a normal result, not an exception.
    // systemctl() relies on this to build its own message from the status and the error text.
    result = LinuxDesktopProcess::capture("/bin/sh", {"-c", "echo ok; exit 3"}, 10);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "ok\n");
}

TEST(LinuxScheduleSupport, UnitsFollowAnAbsoluteConfigurationHomeOnly) {
    ScheduleHome fixture;
    // A relative value is ignored, as the XDG rules ask, and the default below the home folder is
    // used.
    fixture.home.env().set("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(Schedule::unitDirectory(), fixture.home.path(".config/systemd/user"));
    fixture.home.env().set("XDG_CONFIG_HOME", fixture.home.root() + "/cfg");
    Schedule::setEnabled(true, 5, 5);
    // The path is written out because unit() names the default folder. Reading the timer here
    // shows that the writing follows the variable, not just unitDirectory().
    EXPECT_EQ(testing::readFile(fixture.home.root() + "/cfg/systemd/user/quorvel-linux-scan.timer"),
              Schedule::scanTimerText(5));
}

}  // namespace
}  // namespace quorvel
